#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "update/base64.hpp"
#include "update/minisign.hpp"

using namespace vondrel;

namespace {

// Public test vectors: one key, the message "test", an "ED" and a legacy "Ed" signature.
constexpr const char* kKeyLine = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
constexpr const char* kKeyConfig =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTc2MjBGMTg0MkI0RTgxRgpSV1FmNkxSQ0dBOWk1M21sWWVjTzRJelQ1"
    "MVRHUHB2V3VjTlNDaDFDQk0wUVRhTG43M1k3R0ZPMwo=";
constexpr const char* kKeyIdText = "E7620F1842B4E81F";
const std::string kPrehashedLine2 =
    "RUQf6LRCGA9i559r3g7V1qNyJDApGip8MfqcadIgT9CuhV3EMhHoN1mGTkUidF/z7SrlQgXdy8ofjb7bNJJylDOocrCo8KLzZwo=";
const std::string kPrehashedComment = "timestamp:1556193335\tfile:test";
const std::string kPrehashedGlobal =
    "y/rUw2y8/hOUYjZU71eHp/Wo1KZ40fGy2VJEDl34XMJM+TX48Ss/17u3IvIfbVR1FkZZSNCisQbuQY+bHwhEBg==";
const std::string kLegacyLine2 =
    "RWQf6LRCGA9i59SLOFxz6NxvASXDJeRtuZykwQepbDEGt87ig1BNpWaVWuNrm73YiIiJbq71Wi+dP9eKL8OC351vwIasSSbXxwA=";
const std::string kLegacyComment = "timestamp:1555779966\tfile:test";
const std::string kLegacyGlobal =
    "QtKMXWyYcwdpZAlPF7tE2ENJkRd1ujvKjlj1m9RtHTBnZPa5WKU5uWRs5GoP5M/VqE81QFuMKI5k/SfNQUaOAA==";

std::string sig_file(const std::string& line2, const std::string& comment, const std::string& global) {
    return "untrusted comment: signature from minisign secret key\n" + line2 + "\ntrusted comment: " + comment +
           "\n" + global + "\n";
}
const std::string kPrehashed = sig_file(kPrehashedLine2, kPrehashedComment, kPrehashedGlobal);
const std::string kLegacy = sig_file(kLegacyLine2, kLegacyComment, kLegacyGlobal);

PublicKey vector_key() { return parse_public_key_config(kKeyConfig).value(); }

// Parses and verifies; the failure text of whichever step fails.
Status check(const std::string& file, std::string_view message, const PublicKey& key = vector_key()) {
    auto sig = parse_signature_file(file);
    if (!sig) return fail(sig.error());
    return verify(key, *sig, message);
}

// Line 2 of a signature with its key id replaced.
std::string with_key_id(const std::string& line2, std::uint8_t first_byte) {
    std::string bytes = base64_decode(line2).value();
    bytes[2] = static_cast<char>(first_byte);
    return base64_encode(bytes);
}

TEST(MinisignKeys, ConfiguredFormAndKeyLineNameTheSameKey) {
    auto from_config = parse_public_key_config(kKeyConfig);
    ASSERT_TRUE(from_config) << from_config.error();
    EXPECT_EQ(key_id_text(from_config->key_id), kKeyIdText);
    const std::uint8_t id[] = {0x1f, 0xe8, 0xb4, 0x42, 0x18, 0x0f, 0x62, 0xe7};
    EXPECT_EQ(std::memcmp(from_config->key_id.data(), id, 8), 0);

    std::string file = base64_decode(kKeyConfig).value();
    std::string without_newline = file.substr(0, file.size() - 1);
    for (const std::string& text : {std::string(kKeyLine), file, without_newline, "  " + file + "\n\n",
                                    std::string("untrusted comment: x\r\n") + kKeyLine + "\r\n"}) {
        auto key = parse_public_key_file(text);
        ASSERT_TRUE(key) << text << ": " << key.error();
        EXPECT_EQ(key->key, from_config->key);
        EXPECT_EQ(key->key_id, from_config->key_id);
    }
    for (const std::string& config :
         {base64_encode(without_newline), "\n  " + std::string(kKeyConfig) + "\n", std::string(kKeyConfig) + "\t"}) {
        auto key = parse_public_key_config(config);
        ASSERT_TRUE(key) << config << ": " << key.error();
        EXPECT_EQ(key->key, from_config->key);
    }
}

TEST(MinisignKeys, RejectsMalformedKeys) {
    std::string bytes = base64_decode(kKeyLine).value();
    std::string other_alg = bytes;
    other_alg[1] = 'D';
    const std::pair<std::string, const char*> files[] = {
        {"", "expected a comment line and a key line"},
        {std::string(kKeyLine).substr(1), "not valid Base64"},
        {std::string(kKeyLine) + "AAAA", "45 bytes where 42"},
        {base64_encode(other_alg), "unknown signature algorithm"},
        {"comment: x\n" + std::string(kKeyLine), "untrusted comment"},
        {"untrusted comment: x\n" + std::string(kKeyLine) + "\nmore\n", "expected a comment line and a key line"},
    };
    for (const auto& [text, why] : files) {
        auto key = parse_public_key_file(text);
        ASSERT_FALSE(key) << text;
        EXPECT_NE(key.error().find(why), std::string::npos) << key.error();
    }
    const std::pair<std::string, const char*> configs[] = {
        {"not base64!", "not valid Base64"},
        {std::string(kKeyConfig).substr(0, 148), "Public key: not valid Base64"},  // decodes, but cut short
        {base64_encode(kKeyLine), "not a public-key file"},  // a key line alone is no configured key
        {std::string(kKeyConfig).insert(76, "\n"), "not valid Base64"},
    };
    for (const auto& [text, why] : configs) {
        auto key = parse_public_key_config(text);
        ASSERT_FALSE(key) << text;
        EXPECT_NE(key.error().find(why), std::string::npos) << key.error();
    }
}

TEST(MinisignVerify, KnownAnswers) {
    for (const std::string& file : {kPrehashed, kLegacy}) {
        auto sig = parse_signature_file(file);
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_EQ(sig->prehashed, file == kPrehashed);
        EXPECT_EQ(key_id_text(sig->key_id), kKeyIdText);
        auto ok = verify(vector_key(), *sig, "test");
        EXPECT_TRUE(ok) << ok.error();
        auto wrong = verify(vector_key(), *sig, "Test");
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error(), "Signature verification failed: the file does not match its signature");
    }
    EXPECT_EQ(parse_signature_file(kPrehashed)->trusted_comment, kPrehashedComment);
}

struct Tampered {
    const char* name;
    std::string file;
    const char* why;  // part of the failure text
};

TEST(MinisignVerify, RefusesEveryTampering) {
    std::string wrong_alg = base64_decode(kPrehashedLine2).value();
    wrong_alg[1] = 'X';
    std::string no_final_newline = kPrehashed.substr(0, kPrehashed.size() - 1);
    const Tampered cases[] = {
        {"changed trusted comment", sig_file(kPrehashedLine2, "timestamp:1556193336\tfile:test", kPrehashedGlobal),
         "the trusted comment does not match its signature"},
        {"global signature of the other file", sig_file(kPrehashedLine2, kPrehashedComment, kLegacyGlobal),
         "the trusted comment does not match its signature"},
        {"legacy signature marked prehashed",
         sig_file(base64_encode("ED" + base64_decode(kLegacyLine2)->substr(2)), kLegacyComment, kLegacyGlobal),
         "the file does not match its signature"},
        {"other key id", sig_file(with_key_id(kPrehashedLine2, 0x20), kPrehashedComment, kPrehashedGlobal),
         "Signature key id E7620F1842B4E820 does not match the public key E7620F1842B4E81F"},
        {"unknown algorithm", sig_file(base64_encode(wrong_alg), kPrehashedComment, kPrehashedGlobal),
         "unknown signature algorithm"},
        {"signature line not Base64", sig_file("!" + kPrehashedLine2.substr(1), kPrehashedComment, kPrehashedGlobal),
         "signature line is not valid Base64"},
        {"signature line cut", sig_file(kPrehashedLine2.substr(0, 96), kPrehashedComment, kPrehashedGlobal),
         "signature line has 72 bytes where 74"},
        {"global signature cut", sig_file(kPrehashedLine2, kPrehashedComment, kPrehashedGlobal.substr(4)),
         "global signature has 61 bytes where 64"},
        {"global with white space", sig_file(kPrehashedLine2, kPrehashedComment, kPrehashedGlobal + " "),
         "global signature is not valid Base64"},
        {"three lines", kPrehashed.substr(0, kPrehashed.rfind('\n', kPrehashed.size() - 2) + 1),
         "expected four lines, found 3"},
        {"five lines", kPrehashed + "extra\n", "expected four lines, found 5"},
        {"blank line at the end", kPrehashed + "\n", "expected four lines, found 5"},
        {"CR LF line ends",
         "untrusted comment: x\r\n" + kPrehashedLine2 + "\r\ntrusted comment: " + kPrehashedComment + "\r\n" +
             kPrehashedGlobal + "\r\n",
         "carriage return"},
        {"no untrusted comment", "comment: x\n" + kPrehashed.substr(kPrehashed.find('\n') + 1),
         "first line is not an untrusted comment"},
        {"no trusted comment prefix",
         "untrusted comment: x\n" + kPrehashedLine2 + "\n" + kPrehashedComment + "\n" + kPrehashedGlobal + "\n",
         "third line is not a trusted comment"},
        {"control character in the trusted comment", sig_file(kPrehashedLine2, "a\x01" "b", kPrehashedGlobal),
         "not printable UTF-8"},
        {"C1 control in the trusted comment", sig_file(kPrehashedLine2, "a\xc2\x85" "b", kPrehashedGlobal),
         "not printable UTF-8"},
        {"invalid UTF-8 in the trusted comment", sig_file(kPrehashedLine2, "a\xff", kPrehashedGlobal),
         "not printable UTF-8"},
        {"trusted comment too long", sig_file(kPrehashedLine2, std::string(8193, 'a'), kPrehashedGlobal),
         "longer than 8192 bytes"},
        {"empty file", "", "expected four lines, found 0"},
    };
    for (const auto& c : cases) {
        auto status = check(c.file, "test");
        ASSERT_FALSE(status) << c.name;
        EXPECT_NE(status.error().find(c.why), std::string::npos) << c.name << ": " << status.error();
    }
    EXPECT_TRUE(check(no_final_newline, "test")) << "the last line end is optional";
}

TEST(MinisignVerify, TrustedCommentLimitIsInclusive) {
    auto sig = parse_signature_file(sig_file(kPrehashedLine2, std::string(8192, 'a'), kPrehashedGlobal));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->trusted_comment.size(), 8192u);
    EXPECT_TRUE(parse_signature_file(sig_file(kPrehashedLine2, "", kPrehashedGlobal)));
    EXPECT_TRUE(parse_signature_file(sig_file(kPrehashedLine2, "version 1.2.0 für linux-x86_64", kPrehashedGlobal)));
}

}  // namespace
