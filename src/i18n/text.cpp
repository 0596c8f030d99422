/*
 * Lower-cases text code point by code point with two constant tables, independent of the locale.
 * The string form decodes one UTF-8 sequence at a time, hands the code point to the
 * single-character form and encodes the answer again. That form looks in the fixed-distance table,
 * then in the alternating one, and gives back unchanged what neither covers.
 */
#include "i18n/text.hpp"

#include <array>

#include "core/text.hpp"

namespace vondrel {

namespace {

// A run of capitals whose lower-case forms sit at a fixed distance.
struct Shift {
    // Both ends are inclusive; a lone letter has `first` equal to `last`.
    char32_t first, last;
    // Added to the capital, and negative where the small letter has the lower code point: U+0178
    // with -121 gives U+00FF.
    int delta;
};

// A run where capitals and small letters alternate: even (or odd) code
// points are capitals and the next code point is the small letter.
struct Pairs {
    char32_t first, last;  // `first` is a capital
};

// A run may hold capitals only, since the delta applies to every code point inside it. Title-case
// forms need an entry of their own: U+01C4 moves by 2 and U+01C5 by 1, both ending at U+01C6.
constexpr std::array kShifts{
    Shift{0x0041, 0x005A, 32},   Shift{0x00C0, 0x00D6, 32},   Shift{0x00D8, 0x00DE, 32},
    Shift{0x0178, 0x0178, -121}, Shift{0x0130, 0x0130, -199}, Shift{0x0181, 0x0181, 210},
    Shift{0x0186, 0x0186, 206},  Shift{0x0189, 0x018A, 205},  Shift{0x018E, 0x018E, 79},
    Shift{0x018F, 0x018F, 202},  Shift{0x0190, 0x0190, 203},  Shift{0x0193, 0x0193, 205},
    Shift{0x0194, 0x0194, 207},  Shift{0x0196, 0x0196, 211},  Shift{0x0197, 0x0197, 209},
    Shift{0x019C, 0x019C, 211},  Shift{0x019D, 0x019D, 213},  Shift{0x019F, 0x019F, 214},
    Shift{0x01A9, 0x01A9, 218},  Shift{0x01AE, 0x01AE, 218},  Shift{0x01B1, 0x01B2, 217},
    Shift{0x01B7, 0x01B7, 219},  Shift{0x01C4, 0x01C4, 2},    Shift{0x01C5, 0x01C5, 1},
    Shift{0x01C7, 0x01C7, 2},    Shift{0x01C8, 0x01C8, 1},    Shift{0x01CA, 0x01CA, 2},
    Shift{0x01CB, 0x01CB, 1},    Shift{0x01F1, 0x01F1, 2},    Shift{0x01F2, 0x01F2, 1},
    Shift{0x01F6, 0x01F6, -97},  Shift{0x01F7, 0x01F7, -56},  Shift{0x0220, 0x0220, -130},
    Shift{0x023A, 0x023A, 10795}, Shift{0x023D, 0x023D, -163}, Shift{0x023E, 0x023E, 10792},
    Shift{0x0243, 0x0243, -195}, Shift{0x0244, 0x0244, 69},   Shift{0x0245, 0x0245, 71},
    // Greek
    Shift{0x0370, 0x0370, 1},    Shift{0x0372, 0x0372, 1},    Shift{0x0376, 0x0376, 1},
    Shift{0x037F, 0x037F, 116},  Shift{0x0386, 0x0386, 38},   Shift{0x0388, 0x038A, 37},
    Shift{0x038C, 0x038C, 64},   Shift{0x038E, 0x038F, 63},   Shift{0x0391, 0x03A1, 32},
    Shift{0x03A3, 0x03AB, 32},   Shift{0x03CF, 0x03CF, 8},    Shift{0x03F4, 0x03F4, -60},
    Shift{0x03F7, 0x03F7, 1},    Shift{0x03F9, 0x03F9, -7},   Shift{0x03FA, 0x03FA, 1},
    Shift{0x03FD, 0x03FF, -130},
    // Cyrillic
    Shift{0x0400, 0x040F, 80},   Shift{0x0410, 0x042F, 32},   Shift{0x04C0, 0x04C0, 15},
    // Armenian, Georgian
    Shift{0x0531, 0x0556, 48},   Shift{0x10A0, 0x10C5, 7264}, Shift{0x10C7, 0x10C7, 7264},
    Shift{0x10CD, 0x10CD, 7264}, Shift{0x1C90, 0x1CBA, -3008}, Shift{0x1CBD, 0x1CBF, -3008},
    // Latin extended additional: capital sharp s
    Shift{0x1E9E, 0x1E9E, -7615},
    // Greek extended (the regular blocks)
    Shift{0x1F08, 0x1F0F, -8},   Shift{0x1F18, 0x1F1D, -8},   Shift{0x1F28, 0x1F2F, -8},
    Shift{0x1F38, 0x1F3F, -8},   Shift{0x1F48, 0x1F4D, -8},   Shift{0x1F59, 0x1F59, -8},
    Shift{0x1F5B, 0x1F5B, -8},   Shift{0x1F5D, 0x1F5D, -8},   Shift{0x1F5F, 0x1F5F, -8},
    Shift{0x1F68, 0x1F6F, -8},   Shift{0x1FB8, 0x1FB9, -8},   Shift{0x1FD8, 0x1FD9, -8},
    Shift{0x1FE8, 0x1FE9, -8},
    // Letterlike, enclosed, full-width
    Shift{0x2160, 0x216F, 16},   Shift{0x24B6, 0x24CF, 26},   Shift{0x2C00, 0x2C2F, 48},
    Shift{0xFF21, 0xFF3A, 32},
};

// A run must end on a small letter and be split where the parity of the capitals changes: they are
// even up to U+0137 and odd from U+0139, with U+0138 left out so that it stays as it is.
constexpr std::array kPairs{
    Pairs{0x0100, 0x012F}, Pairs{0x0132, 0x0137}, Pairs{0x0139, 0x0148}, Pairs{0x014A, 0x0177},
    Pairs{0x0179, 0x017E}, Pairs{0x0182, 0x0185}, Pairs{0x0187, 0x0188}, Pairs{0x018B, 0x018C},
    Pairs{0x0191, 0x0192}, Pairs{0x0198, 0x0199}, Pairs{0x01A0, 0x01A5}, Pairs{0x01A7, 0x01A8},
    Pairs{0x01AC, 0x01AD}, Pairs{0x01AF, 0x01B0}, Pairs{0x01B3, 0x01B6}, Pairs{0x01B8, 0x01B9},
    Pairs{0x01BC, 0x01BD}, Pairs{0x01CD, 0x01DC}, Pairs{0x01DE, 0x01EF}, Pairs{0x01F4, 0x01F5},
    Pairs{0x01F8, 0x021F}, Pairs{0x0222, 0x0233}, Pairs{0x023B, 0x023C}, Pairs{0x0241, 0x0242},
    Pairs{0x0246, 0x024F}, Pairs{0x03D8, 0x03EF}, Pairs{0x0460, 0x0481}, Pairs{0x048A, 0x04BF},
    Pairs{0x04C1, 0x04CE}, Pairs{0x04D0, 0x052F}, Pairs{0x1E00, 0x1E95}, Pairs{0x1EA0, 0x1EFF},
    Pairs{0x2C80, 0x2CE3}, Pairs{0xA640, 0xA66D}, Pairs{0xA680, 0xA69B}, Pairs{0xA722, 0xA72F},
    Pairs{0xA732, 0xA76F}, Pairs{0xA779, 0xA77C}, Pairs{0xA77E, 0xA787},
};

}  // namespace

// No code point lies in both tables, so the order of the two loops does not affect the answer; a
// new entry should keep it that way.
char32_t unicode_lower(char32_t c) {
    for (const auto& s : kShifts) {
        if (c >= s.first && c <= s.last) return static_cast<char32_t>(static_cast<int>(c) + s.delta);
    }
    for (const auto& p : kPairs) {
        // Parity counts from `first`, which also serves runs with odd capitals: in the run from
        // U+0139, U+013B has offset 2 and becomes U+013C, while U+013C has offset 3 and stays.
        if (c >= p.first && c <= p.last) return ((c - p.first) % 2 == 0) ? c + 1 : c;
    }
    return c;
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    // A first guess, not a bound: U+023A takes two bytes, but its small form U+2C65 takes three.
    out.reserve(text.size());
    while (!text.empty()) {
        auto [cp, len] = decode_utf8(text);
        // Stepping over a single byte lets decoding pick up again at the next valid sequence, and
        // guarantees that the loop ends.
        if (len == 0) {
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        append_utf8(out, unicode_lower(cp));
        text.remove_prefix(len);
    }
    return out;
}

}  // namespace vondrel
