/*
 * Tests signing and the key files against the code that reads and verifies them, using freshly
 * generated key pairs. Signatures go through `check`, which parses and verifies in one step.
 * Secret-key files come from the code under test, from a layout built by hand with libsodium, and
 * from decoded bytes that are altered and encoded again. Those tests rely on fixed offsets in the
 * 158 decoded bytes: key id at 54, key at 62, checksum at 126.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "signing/minisign_secret.hpp"
#include "signing/minisign_sign.hpp"
#include "update/base64.hpp"
#include "update/minisign.hpp"

using namespace vondrel;

namespace {

// The public key of minisign's own test vectors, in the configured form.
constexpr const char* kKeyConfig =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTc2MjBGMTg0MkI0RTgxRgpSV1FmNkxSQ0dBOWk1M21sWWVjTzRJelQ1"
    "MVRHUHB2V3VjTlNDaDFDQk0wUVRhTG43M1k3R0ZPMwo=";

PublicKey vector_key() { return parse_public_key_config(kKeyConfig).value(); }

// Parses and verifies; the failure text of whichever step fails.
Status check(const std::string& file, std::string_view message, const PublicKey& key) {
    auto sig = parse_signature_file(file);
    // Passing the text on as a new failure lets both steps share one result type, though the
    // parser returns a signature and the verifier only a status.
    if (!sig) return fail(sig.error());
    return verify(key, *sig, message);
}

TEST(MinisignSign, RoundTripsThroughVerify) {
    KeyPair pair = generate_key_pair();
    std::string message(100000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values, so the message also holds NULs and
    // line ends.
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 7);
    std::string file = sign_file(pair.secret_key, message, "version:1.2.0\ttarget:linux-x86_64");

    EXPECT_TRUE(file.starts_with("untrusted comment: signature from vondrel secret key\n"));
    // The four lines are the untrusted comment, the signature, the trusted comment and the
    // signature that covers that comment.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4);
    EXPECT_TRUE(file.ends_with("\n"));
    auto sig = parse_signature_file(file);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_TRUE(sig->prehashed);
    EXPECT_EQ(sig->trusted_comment, "version:1.2.0\ttarget:linux-x86_64");

    auto ok = check(file, message, pair.public_key);
    EXPECT_TRUE(ok) << ok.error();
    message[500] ^= 1;
    EXPECT_FALSE(check(file, message, pair.public_key));

    // Same key id, different key: the crypto must refuse what the id check lets through.
    KeyPair other = generate_key_pair();
    // Taking over the first pair's key id gets this key past the id comparison, so only the
    // signature check itself can refuse it.
    other.public_key.key_id = pair.public_key.key_id;
    // Flips the same bit back. The message is again the signed one, so the refusal below can only
    // come from the key.
    message[500] ^= 1;
    auto forged = check(file, message, other.public_key);
    ASSERT_FALSE(forged);
    EXPECT_NE(forged.error().find("the file does not match"), std::string::npos);

    // A line end in a comment cannot add lines.
    std::string odd = sign_file(pair.secret_key, "x", "a\nb", "c\rd");
    auto odd_ok = check(odd, "x", pair.public_key);
    EXPECT_TRUE(odd_ok) << odd_ok.error();
}

TEST(MinisignSign, PublicKeyFilesReadBack) {
    KeyPair pair = generate_key_pair();
    std::string file = public_key_file(pair.public_key);
    EXPECT_TRUE(
        file.starts_with("untrusted comment: minisign public key " + key_id_text(pair.public_key.key_id) + "\n"));
    std::string config = public_key_config(pair.public_key);
    EXPECT_EQ(config.size(), 152u);
    // Both forms must give back the same key and id, so either can be handed to the verifier.
    for (auto key : {parse_public_key_file(file), parse_public_key_config(config)}) {
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key->key, pair.public_key.key);
        EXPECT_EQ(key->key_id, pair.public_key.key_id);
    }
    // Parsing and writing again has to reproduce a key from outside this code exactly, not just
    // one that was generated here.
    EXPECT_EQ(public_key_config(vector_key()), kKeyConfig);
}

// The secret-key file laid out by hand: sig_alg, kdf_alg, chk_alg, salt,
// opslimit, memlimit, then key id, key and checksum, sealed with the scrypt
// stream when a password is given.
std::string hand_made_secret_file(const SecretKey& key, const char* password) {
    // The lowest cost limits keep the key derivation quick. They are also stored in the file,
    // since a reader needs the same values to derive the same stream.
    const std::uint64_t ops = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN;
    const std::uint64_t mem = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN;
    // 6 bytes of algorithm names, 32 of salt, 8 + 8 of limits, 8 of key id, 64 of key and 32 of
    // checksum make 158.
    std::string b(158, '\0');
    // The length is explicit because the plain form has two NULs in the key derivation field,
    // where a string copy would stop.
    std::memcpy(b.data(), password ? "EdScB2" : "Ed\0\0B2", 6);
    for (int i = 0; i < 32; ++i) b[6 + i] = static_cast<char>(password ? i + 1 : 0);
    for (int i = 0; i < 8; ++i) {
        // Limits are stored lowest byte first: 0x1234 becomes 34 12 and six zeros.
        b[38 + i] = static_cast<char>(password ? ops >> (8 * i) : 0);
        b[46 + i] = static_cast<char>(password ? mem >> (8 * i) : 0);
    }
    std::memcpy(b.data() + 54, key.key_id.data(), 8);
    std::memcpy(b.data() + 62, key.key.data(), 64);
    // The checksum covers the signature algorithm, key id and key, 2 + 8 + 64 = 74 bytes. It is
    // taken before the sealing below, so a reader can only compare it after decrypting.
    std::string checked = "Ed" + b.substr(54, 72);
    crypto_generichash(reinterpret_cast<unsigned char*>(b.data() + 126), 32,
                       reinterpret_cast<const unsigned char*>(checked.data()), checked.size(), nullptr, 0);
    if (password) {
        // The stream covers id, key and checksum, 8 + 64 + 32 = 104 bytes from offset 54. The salt
        // and limits before them stay readable, because the derivation starts from them.
        unsigned char stream[104];
        EXPECT_EQ(crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, password, std::strlen(password),
                                                     reinterpret_cast<const unsigned char*>(b.data() + 6), ops, mem),
                  0);
        for (int i = 0; i < 104; ++i) b[54 + i] = static_cast<char>(b[54 + i] ^ stream[i]);
    }
    return "untrusted comment: minisign secret key\n" + base64_encode(b) + "\n";
}

// A plain secret-key file with its checksum bytes set to zero, as minisign
// 0.11 writes unencrypted keys (`minisign -G -W`).
std::string without_checksum(const std::string& file) {
    // 158 bytes make 53 groups of three, the last one padded, and so 53 * 4 = 212 base64
    // characters after the comment line.
    std::string bytes = base64_decode(file.substr(file.find('\n') + 1, 212)).value();
    std::fill(bytes.begin() + 126, bytes.end(), '\0');
    return "untrusted comment: minisign encrypted secret key\n" + base64_encode(bytes) + "\n";
}

TEST(MinisignSecretKey, ReadsPlainAndEncryptedFiles) {
    KeyPair pair = generate_key_pair();
    // The order matters: files[1] and files[2] are picked out by index below.
    const std::pair<std::string, const char*> files[] = {
        {secret_key_file(pair.secret_key), ""},
        {hand_made_secret_file(pair.secret_key, nullptr), ""},
        {hand_made_secret_file(pair.secret_key, "correct horse"), "correct horse"},
        {encrypted_secret_key_file(pair.secret_key, "pässword", crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN,
                                   crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN)
             .value(),
         "pässword"},
        {without_checksum(secret_key_file(pair.secret_key)), ""},
    };
    EXPECT_EQ(secret_key_file(pair.secret_key), files[1].first) << "the plain form is minisign's own layout";
    for (const auto& [file, password] : files) {
        auto key = parse_secret_key_file(file, password);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key->key_id, pair.secret_key.key_id);
        EXPECT_EQ(key->key, pair.secret_key.key);
        // Whether a file is encrypted must be visible without the password, so that a caller can
        // tell if it has to ask for one.
        EXPECT_EQ(secret_key_file_encrypted(file).value(), *password != '\0');
        auto ok = check(sign_file(*key, "payload", "c"), "payload", pair.public_key);
        EXPECT_TRUE(ok) << ok.error();
        EXPECT_EQ(public_key_of(*key).key, pair.public_key.key);
    }
    // An empty password, one changed letter and a trailing space all have to give the same
    // message, so the password is compared exactly and never trimmed.
    for (const char* wrong : {"", "correct horsE", "correct horse "}) {
        auto key = parse_secret_key_file(files[2].first, wrong);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), "Wrong password for the secret key");
    }
}

TEST(MinisignSecretKey, RejectsDamagedFiles) {
    KeyPair pair = generate_key_pair();
    // The comment line is 39 characters long with its line end, and the 212 after it are the
    // base64 text.
    std::string plain = base64_decode(secret_key_file(pair.secret_key).substr(39, 212)).value();
    auto file_of = [](std::string bytes) { return "untrusted comment: k\n" + base64_encode(bytes) + "\n"; };
    std::string flipped = plain;
    // Offset 100 is byte 38 of the key. The first 32 bytes are the seed, so this changes the
    // public half.
    flipped[100] ^= 1;
    std::string bad_kdf = plain;
    // Offset 2 is the first byte of the key derivation name.
    bad_kdf[2] = 'X';
    std::string bad_alg = plain;
    // Turns the algorithm name "Ed" into "ED", the mark of a prehashed signature, which is not
    // valid for a key.
    bad_alg[1] = 'D';
    // Without a checksum, a changed key byte still shows: the key's public
    // half no longer matches its seed.
    std::string no_checksum = plain;
    std::fill(no_checksum.begin() + 126, no_checksum.end(), '\0');
    std::string no_checksum_flipped = no_checksum;
    no_checksum_flipped[100] ^= 1;
    // Unless stated otherwise, each case differs from a good file in one respect. Dropping the
    // first byte leaves 157 of 158, and the bare base64 text lacks the comment line. In the second
    // case the zeroed checksum is accepted as absent, so the mismatch is found through the key
    // itself.
    const std::pair<std::string, const char*> cases[] = {
        {file_of(flipped), "checksum does not match"},
        {file_of(no_checksum_flipped), "checksum does not match"},
        {file_of(bad_kdf), "unknown key derivation"},
        {file_of(bad_alg), "Unsupported secret key"},
        {file_of(plain.substr(1)), "Not a minisign secret-key file"},
        {base64_encode(plain), "Not a minisign secret-key file"},
        {public_key_file(pair.public_key), "Not a minisign secret-key file"},
    };
    for (const auto& [file, why] : cases) {
        auto key = parse_secret_key_file(file, "");
        ASSERT_FALSE(key) << why;
        EXPECT_NE(key.error().find(why), std::string::npos) << key.error();
    }
}

}  // namespace
