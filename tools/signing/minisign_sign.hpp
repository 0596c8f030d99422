#pragma once
// Making minisign keys and signatures with libsodium: for the release tool
// and the tests. The application itself only verifies.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/minisign.hpp"

namespace vondrel {

struct SecretKey {
    KeyId key_id{};
    std::array<std::uint8_t, 64> key{};  // libsodium's Ed25519 secret key (seed + public key)
};

struct KeyPair {
    PublicKey public_key;
    SecretKey secret_key;
};

KeyPair generate_key_pair();

// minisign's secret-key file: unencrypted, or scrypt-encrypted with `password`.
Result<SecretKey> parse_secret_key_file(std::string_view text, std::string_view password);
// An unencrypted secret-key file (minisign -W form).
std::string secret_key_file(const SecretKey& key);
// The two-line public-key file, and its Base64 (the configured form).
std::string public_key_file(const PublicKey& key);
std::string public_key_config(const PublicKey& key);

// A four-line "ED" signature file over `message`.
std::string sign_file(const SecretKey& key, std::string_view message, std::string_view trusted_comment,
                      std::string_view untrusted_comment = "signature from vondrel secret key");

}  // namespace vondrel
