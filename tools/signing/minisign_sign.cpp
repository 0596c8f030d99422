/*
 * Creates minisign key pairs, reads and writes their key files, and signs messages, using
 * libsodium for the cryptography. A secret key passes through one fixed binary layout: it is
 * filled in with its checksum, optionally sealed with a password stream, and encoded as Base64
 * under a comment line. Reading takes the same steps backwards, and the checksum then shows
 * whether the password and the file were right. Functions that need libsodium set up call
 * ensure_sodium first. Buffers for the binary layout are held in a type that wipes them on
 * destruction.
 */
#include "signing/minisign_sign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "update/base64.hpp"
#include "signing/minisign_secret.hpp"

namespace vondrel {
namespace {

// The decoded secret-key file:
//   sig_alg "Ed" (2) | kdf_alg "Sc" or 0 0 (2) | chk_alg "B2" (2) | kdf_salt (32)
//   | opslimit LE (8) | memlimit LE (8) | key id (8) | secret key (64) | checksum (32)
// The last 104 bytes are XORed with the scrypt stream when encrypted.
constexpr std::size_t kSaltAt = 6, kOpsAt = 38, kMemAt = 46, kKeyIdAt = 54, kKeyAt = 62, kChkAt = 126;
constexpr std::size_t kSecretFileSize = 158;
// Key id, key and checksum: 8 + 64 + 32. The salt and limits before them stay readable, since they
// are needed to derive the stream.
constexpr std::size_t kSealedSize = kSecretFileSize - kKeyIdAt;  // 104

// Wipes the bytes it holds when it goes.
struct SecretBytes {
    std::string bytes;
    ~SecretBytes() { sodium_memzero(bytes.data(), bytes.size()); }
    // No bounds check: callers must stay within the kSecretFileSize bytes.
    std::uint8_t* at(std::size_t offset) { return reinterpret_cast<std::uint8_t*>(bytes.data()) + offset; }
};

std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Starts at the last byte, which is the most significant. The bytes 00 00 00 02 00 00 00 00
    // give 0x02000000, or 33554432.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void store_le64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void checksum(const SecretKey& key, std::uint8_t out[32]) {
    // Unkeyed 32-byte BLAKE2b over the algorithm name, key id and key. It covers the plain values,
    // so it must be computed before sealing and compared after unsealing.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>("Ed"), 2);
    crypto_generichash_update(&state, key.key_id.data(), key.key_id.size());
    crypto_generichash_update(&state, key.key.data(), key.key.size());
    crypto_generichash_final(&state, out, 32);
    sodium_memzero(&state, sizeof state);
}

// Whether the Ed25519 secret key's second half is the public key its seed
// gives: the one check left for a file that carries no checksum.
bool halves_agree(const SecretKey& key) {
    std::uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(public_key, secret_key, key.key.data());
    // The rebuilt key starts with the same 32-byte seed, so a difference can only lie in the
    // public half.
    bool agree = sodium_memcmp(secret_key, key.key.data(), sizeof secret_key) == 0;
    sodium_memzero(secret_key, sizeof secret_key);
    return agree;
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    return sodium_is_zero(p, n) == 1;
}

// Applies (or removes) the scrypt stream over the sealed part.
bool xor_password_stream(SecretBytes& file, std::string_view password) {
    std::uint8_t stream[kSealedSize];
    // Salt and limits are read from the file itself, so they must be in place before this call. It
    // fails when the memory the limits ask for cannot be had.
    bool ok = crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password.data(), password.size(),
                                                 file.at(kSaltAt), load_le64(file.at(kOpsAt)),
                                                 static_cast<std::size_t>(load_le64(file.at(kMemAt)))) == 0;
    if (ok) {
        // XOR undoes itself: the same password, salt and limits give the same stream, so one
        // function both seals and opens. On failure the file is left as it was.
        for (std::size_t i = 0; i < kSealedSize; ++i) *file.at(kKeyIdAt + i) ^= stream[i];
    }
    sodium_memzero(stream, sizeof stream);
    return ok;
}

SecretBytes secret_file_bytes(const SecretKey& key) {
    // Zeros stand for everything not set below. In the key derivation field they mean "not
    // encrypted", so this is already a complete unencrypted file.
    SecretBytes file{std::string(kSecretFileSize, '\0')};
    // The length is given because the text has zero bytes inside, where a string copy would stop.
    std::memcpy(file.at(0), "Ed\0\0B2", 6);
    std::memcpy(file.at(kKeyIdAt), key.key_id.data(), key.key_id.size());
    std::memcpy(file.at(kKeyAt), key.key.data(), key.key.size());
    checksum(key, file.at(kChkAt));
    return file;
}

std::string secret_file_text(std::string_view comment, SecretBytes& file) {
    return "untrusted comment: " + std::string(comment) + "\n" + base64_encode(file.bytes) + "\n";
}

// The Base64 line of a secret-key file, decoded and checked for its shape.
Result<std::string> decode_secret_file(std::string_view text) {
    std::size_t nl = text.find('\n');
    // The first line only has to start like a comment; its wording is not used.
    if (nl == std::string_view::npos || !text.starts_with("untrusted comment:")) {
        return fail("Not a minisign secret-key file");
    }
    std::string_view line = text.substr(nl + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    auto bytes = base64_decode(line);
    if (!bytes || bytes->size() != kSecretFileSize) {
        // Even bytes of the wrong length may hold part of a key, so they are wiped before being
        // dropped.
        if (bytes) sodium_memzero(bytes->data(), bytes->size());
        return fail("Not a minisign secret-key file");
    }
    if (bytes->compare(0, 2, "Ed") != 0 || bytes->compare(4, 2, "B2") != 0) {
        sodium_memzero(bytes->data(), bytes->size());
        return fail("Unsupported secret key: only Ed25519 keys with a BLAKE2b checksum are known");
    }
    std::string_view kdf = std::string_view(*bytes).substr(2, 2);
    // The explicit length matters: built from the literal alone, the view would end at the first
    // zero byte, be empty and never match the two-byte field.
    if (kdf != "Sc" && kdf != std::string_view("\0\0", 2)) {
        sodium_memzero(bytes->data(), bytes->size());
        return fail("Unsupported secret key: unknown key derivation");
    }
    return std::move(*bytes);
}

// Strips the untrusted comment's own line end so the file keeps two lines.
std::string one_line(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Each line end becomes one space, so "a\r\nb" turns into "a", two spaces and "b". Trusted
        // comments go through here as well.
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

}  // namespace

KeyPair generate_key_pair() {
    ensure_sodium();
    KeyPair pair;
    // The key id is random, not derived from the key. Both halves carry the same one, so a
    // signature can be matched to its public key.
    randombytes_buf(pair.public_key.key_id.data(), pair.public_key.key_id.size());
    crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
    pair.secret_key.key_id = pair.public_key.key_id;
    return pair;
}

Result<bool> secret_key_file_encrypted(std::string_view text) {
    auto bytes = decode_secret_file(text);
    if (!bytes) return fail(bytes.error());
    SecretBytes file{std::move(*bytes)};
    // decode_secret_file lets only "Sc" or two zero bytes through, so the first byte settles it.
    return file.bytes[2] == 'S';
}

Result<SecretKey> parse_secret_key_file(std::string_view text, std::string_view password) {
    ensure_sodium();
    auto bytes = decode_secret_file(text);
    if (!bytes) return fail(bytes.error());
    SecretBytes file{std::move(*bytes)};
    bool encrypted = file.bytes[2] == 'S';
    // For an unencrypted file the password is ignored.
    if (encrypted && !xor_password_stream(file, password)) {
        return fail("Couldn't derive the secret key from the password: the key file asks for more memory or time "
                    "than this system allows");
    }
    SecretKey key;
    std::memcpy(key.key_id.data(), file.at(kKeyIdAt), key.key_id.size());
    std::memcpy(key.key.data(), file.at(kKeyAt), key.key.size());
    std::uint8_t expected[32];
    checksum(key, expected);
    // Compared in constant time. For an encrypted file this is also the password check, as a wrong
    // password unseals to noise that does not match.
    bool intact = sodium_memcmp(expected, file.at(kChkAt), sizeof expected) == 0;
    // minisign 0.11 writes unencrypted keys (-W) with an all-zero checksum and
    // signs with them; such a key is whole when its two halves agree.
    if (!intact && !encrypted && all_zero(file.at(kChkAt), sizeof expected)) intact = halves_agree(key);
    if (!intact) {
        sodium_memzero(key.key.data(), key.key.size());
        // Damage to the sealed bytes ends here too, because it cannot be told from a wrong
        // password.
        if (encrypted) return fail("Wrong password for the secret key");
        return fail("The secret-key file is damaged: its checksum does not match");
    }
    return key;
}

std::string secret_key_file(const SecretKey& key) {
    ensure_sodium();
    SecretBytes file = secret_file_bytes(key);
    return secret_file_text("minisign secret key", file);
}

Result<std::string> encrypted_secret_key_file(const SecretKey& key, std::string_view password,
                                              std::uint64_t opslimit, std::size_t memlimit) {
    ensure_sodium();
    SecretBytes file = secret_file_bytes(key);
    // The order counts: the checksum is already in the plain file, and the derivation name, salt
    // and limits must be stored before the stream is derived from them and applied.
    std::memcpy(file.at(2), "Sc", 2);
    // A fresh salt makes two files of the same key and password differ.
    randombytes_buf(file.at(kSaltAt), 32);
    store_le64(file.at(kOpsAt), opslimit);
    store_le64(file.at(kMemAt), memlimit);
    if (!xor_password_stream(file, password)) {
        return fail("Couldn't derive a key from the password: this system does not allow the scrypt limits");
    }
    return secret_file_text("minisign encrypted secret key", file);
}

PublicKey public_key_of(const SecretKey& key) {
    PublicKey pub;
    pub.key_id = key.key_id;
    // libsodium keeps the public key in the last 32 of the 64 bytes, so nothing has to be
    // computed.
    std::memcpy(pub.key.data(), key.key.data() + 32, pub.key.size());
    return pub;
}

std::string public_key_file(const PublicKey& key) {
    // Algorithm (2), key id (8) and public key (32).
    std::uint8_t bytes[42];
    std::memcpy(bytes, "Ed", 2);
    std::memcpy(bytes + 2, key.key_id.data(), key.key_id.size());
    std::memcpy(bytes + 10, key.key.data(), key.key.size());
    return "untrusted comment: minisign public key " + key_id_text(key.key_id) + "\n" +
           base64_encode(bytes, sizeof bytes) + "\n";
}

// Encodes the whole two-line file, comment included, not just the key bytes.
std::string public_key_config(const PublicKey& key) { return base64_encode(public_key_file(key)); }

std::string sign_file(const SecretKey& key, std::string_view message, std::string_view trusted_comment,
                      std::string_view untrusted_comment) {
    ensure_sodium();
    // A line end inside a comment would break the four-line form.
    std::string trusted = one_line(trusted_comment);

    std::uint8_t digest[64];
    // The 64-byte hash is signed in place of the message. "ED" below marks this prehashed form,
    // while key files carry "Ed".
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                       nullptr, 0);
    // Algorithm (2), key id (8) and signature (64), which therefore starts at offset 10.
    std::uint8_t sig_line[74];
    std::memcpy(sig_line, "ED", 2);
    std::memcpy(sig_line + 2, key.key_id.data(), key.key_id.size());
    crypto_sign_detached(sig_line + 10, nullptr, digest, sizeof digest, key.key.data());

    // The second signature covers the first one followed by the trusted comment, so the comment
    // cannot be changed or moved to another signature. It must use `trusted`, the cleaned text
    // that the file will show.
    std::vector<std::uint8_t> global_message(sig_line + 10, sig_line + 74);
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    std::uint8_t global[64];
    crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), key.key.data());

    return "untrusted comment: " + one_line(untrusted_comment) + "\n" + base64_encode(sig_line, sizeof sig_line) +
           "\n" + "trusted comment: " + trusted + "\n" + base64_encode(global, sizeof global) + "\n";
}

}  // namespace vondrel
