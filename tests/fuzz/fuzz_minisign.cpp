// Any bytes as a minisign signature file and as a configured public key:
// parsing must never crash, and with a fixed key and message only the two
// genuine signatures may verify.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/minisign.hpp"

using namespace vondrel;

namespace {

constexpr const char* kKeyConfig =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTc2MjBGMTg0MkI0RTgxRgpSV1FmNkxSQ0dBOWk1M21sWWVjTzRJelQ1"
    "MVRHUHB2V3VjTlNDaDFDQk0wUVRhTG43M1k3R0ZPMwo=";

const PublicKey& fixed_key() {
    static const PublicKey key = [] {
        auto parsed = parse_public_key_config(kKeyConfig);
        if (!parsed) __builtin_trap();
        return *parsed;
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parse_public_key_config(text);
    (void)parse_public_key_file(text);

    auto sig = parse_signature_file(text);
    if (!sig) return 0;
    if (sig->trusted_comment.size() > 8192) __builtin_trap();
    if (sig->trusted_comment.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (verify(fixed_key(), *sig, "test")) {
        // The public test vectors' trusted comments; anything else is a forgery.
        if (sig->trusted_comment != "timestamp:1556193335\tfile:test" &&
            sig->trusted_comment != "timestamp:1555779966\tfile:test") {
            __builtin_trap();
        }
    }
    return 0;
}
