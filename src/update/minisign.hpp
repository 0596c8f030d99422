#pragma once
// minisign public keys and signatures, verified with libsodium (Ed25519;
// "ED" signs the BLAKE2b-512 of the file, legacy "Ed" the file itself).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vondrel {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = true;  // "ED"; false for legacy "Ed"
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The configured form: Base64 of the whole two-line public-key file.
Result<PublicKey> parse_public_key_config(std::string_view base64_file);
// The two-line public-key file itself, or its key line alone.
Result<PublicKey> parse_public_key_file(std::string_view text);

// The four-line signature file.
Result<Signature> parse_signature_file(std::string_view text);

// Key id, then the file signature, then the global signature over the
// trusted comment. Fails with a text saying which.
Status verify(const PublicKey& key, const Signature& signature, std::string_view message);

// The key id as minisign prints it: %016llX of the id read little-endian.
std::string key_id_text(const KeyId& id);

}  // namespace vondrel
