/*
 * Decides whether downloaded bytes may be installed as the announced release. check_package
 * decodes and parses the manifest's signature, verifies the package with it, and only then reads
 * the trusted comment, because its text counts for nothing until the global signature over it has
 * been checked. The first step that fails ends the check with its own text.
 */
#include "update/package_check.hpp"

#include <sodium.h>

#include <string>

namespace vondrel {

namespace {

Result<std::string> decode_base64(std::string_view text) {
    // Base64 has more characters than the bytes it encodes, so a buffer as long as the text is
    // enough; `length` trims it afterwards.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    // With no end pointer passed, libsodium fails on trailing characters that are neither Base64
    // nor in the ignored set.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          " \t\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return fail("The update signature is not valid Base64");
    }
    out.resize(length);
    return out;
}

}  // namespace

bool comment_names(std::string_view comment, std::string_view name, std::string_view value) {
    std::size_t at = 0;
    while (at <= comment.size()) {
        std::size_t end = comment.find('\t', at);
        if (end == std::string_view::npos) end = comment.size();
        std::string_view field = comment.substr(at, end - at);
        // The length is compared first, which keeps field[name.size()] in range and rules out
        // longer values: "version" and "1.2.0" need exactly 7 + 1 + 5 = 13 characters, so
        // "version:1.2.0-rc" does not match.
        if (field.size() == name.size() + 1 + value.size() && field.starts_with(name) &&
            field[name.size()] == ':' && field.substr(name.size() + 1) == value) {
            return true;
        }
        // After the last field `end` is the size, so `at` passes it and the loop ends.
        at = end + 1;
    }
    return false;
}

Status check_package(const PublicKey& key, const Release& release, const Platform& platform,
                     const SemVer& running, std::string_view package) {
    auto file = decode_base64(release.signature);
    if (!file) return fail(file.error());
    auto signature = parse_signature_file(*file);
    if (!signature) return fail(signature.error());
    if (auto verified = verify(key, *signature, package); !verified) return verified;

    if (!comment_names(signature->trusted_comment, "version", release.version) ||
        !comment_names(signature->trusted_comment, "target", platform.target)) {
        return fail("The update package is signed for another version or platform than " + release.version +
                    " for " + platform.target);
    }
    auto version = parse_semver(release.version);
    if (!version) return fail(version.error());
    // An equal version is refused as well as an older one.
    if (compare(*version, running) <= 0) {
        return fail("The update package " + release.version + " is not newer than " + running.text);
    }
    return {};
}

}  // namespace vondrel
