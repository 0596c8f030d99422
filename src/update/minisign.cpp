/*
 * Reads public keys and four-line signature files, and checks a message against them with
 * libsodium's Ed25519. The parsers turn text into fixed-size arrays and check each decoded length
 * before they copy. verify then compares the key ids, checks the signature over the message, and
 * last the one over the trusted comment. Parsing alone proves nothing about a signature: its
 * trusted comment is confirmed only once verify has succeeded.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/text.hpp"
#include "update/base64.hpp"

namespace vondrel {
namespace {

// The blank at the end is part of the prefix. Signature files must have it; parse_public_key_file
// compares without it.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kTrustedCommentMax = 8192;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Returns a view into the caller's text, empty when the text is all blanks.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

// Reads exactly N bytes without looking at the length of `bytes`, so callers check the decoded
// size first.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::memcpy(out.data(), bytes.data(), N);
}

// "Ed" + key id + Ed25519 public key.
Result<PublicKey> parse_key_line(std::string_view line) {
    auto bytes = base64_decode(line);
    if (!bytes) return fail("Public key: not valid Base64");
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42; the offsets below rely on it.
    if (bytes->size() != 42) {
        return fail("Public key: " + std::to_string(bytes->size()) + " bytes where 42 were expected");
    }
    // Keys carry "Ed" even when they check a prehashed signature: the signature, not the key, says
    // which form is used.
    if (bytes->compare(0, 2, "Ed") != 0) return fail("Public key: unknown signature algorithm");
    PublicKey key;
    copy_to(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_to(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

// Splits `text` into lines that each end in '\n'; the last may lack it.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The lines are views into `text`. "a\nb" and "a\nb\n" both give two lines, an empty line in
    // between counts as one, and an empty text gives none.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, nl));
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Printable UTF-8 and tab: no C0 or C1 control character, no DEL.
bool is_printable_utf8(std::string_view text) {
    // This must come first: in valid UTF-8 the byte C2 only ever starts a character, so the C2
    // test below cannot hit the middle of another one.
    if (!is_utf8(text)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
        // U+0080..U+009F are encoded as C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
    }
    return true;
}

Result<std::string> decode_line(std::string_view line, std::size_t size, std::string_view what) {
    auto bytes = base64_decode(line);
    if (!bytes) return fail("Signature: the " + std::string(what) + " is not valid Base64");
    if (bytes->size() != size) {
        return fail("Signature: the " + std::string(what) + " has " + std::to_string(bytes->size()) +
                    " bytes where " + std::to_string(size) + " were expected");
    }
    return std::move(*bytes);
}

bool ed25519_valid(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message, std::size_t size,
                   const std::array<std::uint8_t, 32>& key) {
    return crypto_sign_verify_detached(signature.data(), message, size, key.data()) == 0;
}

}  // namespace

// Two layers of Base64: the outer one holds the whole key file and is removed here, the inner one
// is the key line, which parse_key_line decodes.
Result<PublicKey> parse_public_key_config(std::string_view base64_file) {
    auto file = base64_decode(trim_ascii(base64_file));
    if (!file) return fail("Public key: the configured key is not valid Base64");
    std::string_view text = *file;
    // The configured form is always the whole file, never a key line alone.
    if (!text.starts_with(kUntrustedPrefix)) return fail("Public key: the configured key is not a public-key file");
    return parse_public_key_file(text);
}

Result<PublicKey> parse_public_key_file(std::string_view text) {
    // Trimming the whole text first keeps blank lines at either end out of the count; one between
    // the two lines makes three and fails.
    std::vector<std::string_view> lines = split_lines(trim_ascii(text));
    for (auto& line : lines) line = trim_ascii(line);  // tolerates CR LF and stray blanks
    if (lines.size() == 1) return parse_key_line(lines[0]);
    if (lines.size() != 2) return fail("Public key: expected a comment line and a key line");
    // The lines were trimmed, so a comment line with nothing after its colon has lost its blank.
    // The trimmed prefix still matches it.
    if (!lines[0].starts_with(trim_ascii(kUntrustedPrefix))) {
        return fail("Public key: the first line is not an \"untrusted comment:\" line");
    }
    return parse_key_line(lines[1]);
}

Result<Signature> parse_signature_file(std::string_view text) {
    // Not trimmed, unlike a key file: one line end after the fourth line is accepted, but a blank
    // line after it makes five and fails.
    std::vector<std::string_view> lines = split_lines(text);
    if (lines.size() != 4) {
        return fail("Signature: expected four lines, found " + std::to_string(lines.size()));
    }
    for (auto line : lines) {
        if (line.find('\r') != std::string_view::npos) return fail("Signature: a line holds a carriage return");
    }
    if (!lines[0].starts_with(kUntrustedPrefix)) return fail("Signature: the first line is not an untrusted comment");
    if (!lines[2].starts_with(kTrustedPrefix)) return fail("Signature: the third line is not a trusted comment");

    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    auto sig = decode_line(lines[1], 74, "signature line");
    if (!sig) return fail(sig.error());
    Signature out;
    std::string_view algorithm = std::string_view(*sig).substr(0, 2);
    // Case decides: "ED" signs a hash of the message, "Ed" the message itself.
    if (algorithm == "ED") {
        out.prehashed = true;
    } else if (algorithm == "Ed") {
        out.prehashed = false;
    } else {
        return fail("Signature: unknown signature algorithm");
    }
    copy_to(out.key_id, std::string_view(*sig).substr(2, 8));
    copy_to(out.signature, std::string_view(*sig).substr(10, 64));

    // Everything after the prefix is kept, blanks at the end included, because verify checks the
    // global signature over these exact bytes.
    std::string_view comment = lines[2].substr(kTrustedPrefix.size());
    if (comment.size() > kTrustedCommentMax) {
        return fail("Signature: the trusted comment is longer than " + std::to_string(kTrustedCommentMax) + " bytes");
    }
    if (!is_printable_utf8(comment)) return fail("Signature: the trusted comment is not printable UTF-8 text");
    out.trusted_comment = std::string(comment);

    auto global = decode_line(lines[3], 64, "global signature");
    if (!global) return fail(global.error());
    copy_to(out.global_signature, *global);
    return out;
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view message) {
    // Compared first, so that a signature made with another key is reported with both ids instead
    // of as a damaged file. A match proves nothing by itself; the checks below do.
    if (signature.key_id != key.key_id) {
        return fail("Signature key id " + key_id_text(signature.key_id) + " does not match the public key " +
                    key_id_text(key.key_id));
    }
    ensure_sodium();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    bool file_ok;
    if (signature.prehashed) {
        std::array<std::uint8_t, 64> digest{};
        // An unkeyed BLAKE2b hash of 64 bytes, which then stands in for the message in the
        // signature check.
        crypto_generichash(digest.data(), digest.size(), bytes, message.size(), nullptr, 0);
        file_ok = ed25519_valid(signature.signature, digest.data(), digest.size(), key.key);
    } else {
        file_ok = ed25519_valid(signature.signature, bytes, message.size(), key.key);
    }
    if (!file_ok) return fail("Signature verification failed: the file does not match its signature");

    // The global signature covers the 64 raw signature bytes followed by the comment. This ties
    // the comment to this one signature: a comment taken from another file fails even when the
    // same key signed both.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (!ed25519_valid(signature.global_signature, reinterpret_cast<const std::uint8_t*>(signed_comment.data()),
                       signed_comment.size(), key.key)) {
        return fail("Signature verification failed: the trusted comment does not match its signature");
    }
    return {};
}

// The id is read as a little-endian number, its last byte first: the bytes 01 02 03 04 05 06 07 08
// give "0807060504030201".
std::string key_id_text(const KeyId& id) {
    unsigned long long value = 0;
    // The test comes before the decrement, so the loop runs down to index 0 and ends without using
    // a wrapped index.
    for (std::size_t i = id.size(); i-- > 0;) value = (value << 8) | id[i];
    // 16 hexadecimal digits and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", value);
    return text;
}

}  // namespace vondrel
