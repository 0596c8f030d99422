/*
 * Converts between raw bytes and padded Base64 text with libsodium, and initialises that library
 * once per process.
 */
#include "update/base64.hpp"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

namespace vondrel {

std::string base64_encode(const std::uint8_t* bytes, std::size_t size) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The library's length counts the terminating NUL: 3 bytes give 5, four characters and the NUL
    // dropped below.
    std::string text(sodium_base64_encoded_len(size, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, variant);
    text.pop_back();  // the terminating NUL the encoder writes
    return text;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Four characters hold at most three bytes, so "TWE=" gets room for 3 and is cut to 2 once the
    // real size is known.
    std::string bytes(text.size() / 4 * 3, '\0');
    std::size_t size = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder can succeed after stopping early, hence the comparison
    // with the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Fails only when the system gives no randomness at all: nothing
        // cryptographic can run then.
        if (sodium_init() < 0) std::abort();
    });
}

}  // namespace vondrel
