#pragma once
// minisign secret-key files beyond the shared interface: for the release tool
// and the tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "signing/minisign_sign.hpp"

namespace vondrel {

// minisign's own cost for new keys (libsodium's "sensitive" scrypt limits).
inline constexpr std::uint64_t kSecretKeyOpsLimit = 33554432;
inline constexpr std::size_t kSecretKeyMemLimit = 1073741824;

// Whether the secret-key file needs a password; fails when it is no
// secret-key file at all.
Result<bool> secret_key_file_encrypted(std::string_view text);

// A secret-key file encrypted with `password` (scrypt with a random salt).
// Fails when the limits are beyond what this system allows.
Result<std::string> encrypted_secret_key_file(const SecretKey& key, std::string_view password,
                                      std::uint64_t opslimit = kSecretKeyOpsLimit,
                                      std::size_t memlimit = kSecretKeyMemLimit);

// The public half of a secret key.
PublicKey public_key_of(const SecretKey& key);

}  // namespace vondrel
