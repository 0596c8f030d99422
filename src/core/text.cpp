/*
 * Decodes, checks, repairs, builds and trims UTF-8, and folds case for ASCII. Checking, repairing
 * and trimming all rest on decode_utf8, which answers length 0 for empty or malformed input.
 * Callers test that length and not the code point, since a NUL byte decodes to 0 with length 1.
 */
#include "core/text.hpp"

namespace vondrel {

namespace {

// Unicode's white space, whatever the locale; the zero-width space U+200B is not part of it.
bool is_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::pair<char32_t, std::size_t> decode_utf8(std::string_view s) {
    if (s.empty()) return {0, 0};
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    if (c < 0x80) return {c, 1};
    // By lead byte: the sequence's length, the range its second byte must be
    // in (which rules out overlong forms, surrogates and code points past
    // U+10FFFF), and the lead byte's payload bits.
    struct Lead {
        unsigned char first, last;
        std::size_t len;
        unsigned char lo, hi, bits;
    };
    static constexpr Lead kLeads[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF, 0x1F}, {0xE0, 0xE0, 3, 0xA0, 0xBF, 0x0F}, {0xE1, 0xEC, 3, 0x80, 0xBF, 0x0F},
        {0xED, 0xED, 3, 0x80, 0x9F, 0x0F}, {0xEE, 0xEF, 3, 0x80, 0xBF, 0x0F}, {0xF0, 0xF0, 4, 0x90, 0xBF, 0x07},
        {0xF1, 0xF3, 4, 0x80, 0xBF, 0x07}, {0xF4, 0xF4, 4, 0x80, 0x8F, 0x07},
    };
    const Lead* lead = nullptr;
    for (const Lead& l : kLeads) {
        if (c >= l.first && c <= l.last) lead = &l;
    }
    // Bytes 80 to C1 and F5 to FF have no row, since no valid sequence starts with them.
    if (!lead) return {0, 0};
    const std::size_t len = lead->len;
    const unsigned lo = lead->lo, hi = lead->hi;
    char32_t cp = c & lead->bits;
    // The size is tested first, so a sequence cut short is refused before its second byte is read.
    if (s.size() < len || b(1) < lo || b(1) > hi) return {0, 0};
    for (std::size_t i = 1; i < len; ++i) {
        if (i > 1 && (b(i) < 0x80 || b(i) > 0xBF)) return {0, 0};
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    return {cp, len};
}

std::size_t utf8_sequence(std::string_view s) { return decode_utf8(s).second; }

bool is_utf8(std::string_view text) {
    while (!text.empty()) {
        std::size_t n = utf8_sequence(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t n = utf8_sequence(text);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so decoding resumes at the next possible lead byte. A cut
            // sequence E2 82 therefore becomes two replacement characters.
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return out;
}

// The code point is not checked, so the caller must pass a valid one: a surrogate would give bytes
// that decode_utf8 refuses.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        auto [cp, len] = decode_utf8(text);
        if (len == 0 || !is_space(cp)) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t start = text.size() - 1;
        // A sequence has at most four bytes, so three steps back are enough.
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        auto [cp, len] = decode_utf8(text.substr(start));
        // The character must fill the tail exactly. A space followed by a stray 0x80 decodes to
        // length 1 of 2, so trimming stops and malformed bytes stay.
        if (len != text.size() - start || !is_space(cp)) break;
        text.remove_suffix(len);
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // Folding works byte by byte and keeps the length, so unequal sizes settle the answer and the
    // index stays within both texts.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace vondrel
