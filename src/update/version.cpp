/*
 * Turns version text into numbers and identifiers, and ranks two parsed versions. parse_semver
 * cuts the text from the back: build metadata after the first '+', then the pre-release after the
 * first '-', and what remains must be three numbers. The helpers return a reason on failure and
 * nothing on success; parse_semver puts the reason into a message with the whole text. compare
 * depends on what parsing has refused: with no leading zeros or empty identifiers, numeric
 * identifiers can be ranked as text, whatever their length.
 */
#include "update/version.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace vondrel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text as well, so the parsers refuse an empty part before they ask.
bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

// The version as it appears in messages: long texts are cut.
std::string shown(std::string_view text) {
    constexpr std::size_t kMax = 64;
    if (text.size() <= kMax) return std::string(text);
    return std::string(text.substr(0, kMax)) + "...";
}

std::unexpected<std::string> invalid(std::string_view text, std::string_view why) {
    return fail("Invalid version \"" + shown(text) + "\": " + std::string(why));
}

// One of MAJOR, MINOR, PATCH: digits, no leading zero, fits 64 bits.
std::optional<std::string> parse_number(std::string_view part, std::uint64_t& out) {
    if (part.empty()) return "a version number is empty";
    if (!all_digits(part)) return "\"" + shown(part) + "\" is not a number";
    if (part.size() > 1 && part[0] == '0') return "\"" + shown(part) + "\" has a leading zero";
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    // Only digits get this far, so a failure here means overflow: 18446744073709551615 fits, one
    // more does not.
    if (ec != std::errc() || end != part.data() + part.size()) return "\"" + shown(part) + "\" is too large";
    return std::nullopt;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones of the pre-release
// may not have a leading zero.
std::optional<std::string> parse_identifiers(std::string_view text, bool pre_release,
                                             std::vector<std::string>& out) {
    const char* what = pre_release ? "pre-release" : "build metadata";
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches a leading, doubled or trailing dot, and also a bare '+' or '-' with nothing
        // after it.
        if (id.empty()) return std::string("empty ") + what + " identifier";
        if (!std::ranges::all_of(id, is_identifier_char)) {
            return std::string("invalid character in ") + what + " identifier \"" + shown(id) + "\"";
        }
        // "01" is refused, while "0" and "01a" pass; build metadata may hold "001".
        if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
            return "pre-release identifier \"" + shown(id) + "\" has a leading zero";
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) return std::nullopt;
        start = dot + 1;
    }
}

// Numeric identifiers without leading zeros: the longer is the larger.
int compare_numeric(std::string_view a, std::string_view b) {
    // Working on the text avoids any overflow: "10" beats "9" by length, and at equal length
    // character order is numeric order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_identifier(std::string_view a, std::string_view b) {
    bool a_num = all_digits(a), b_num = all_digits(b);
    if (a_num && b_num) return compare_numeric(a, b);
    if (a_num != b_num) return a_num ? -1 : 1;  // numbers rank below text
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <class T>
int three_way(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    if (text.empty()) return invalid(text, "empty text");
    SemVer v;
    v.text = std::string(text);

    std::string_view rest = text;
    std::vector<std::string> build;
    // The '+' goes first because build metadata may contain '-': "1.0.0+a-b" has no pre-release.
    // Its identifiers are checked and then dropped; only v.text keeps them.
    if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        if (auto why = parse_identifiers(rest.substr(plus + 1), false, build)) return invalid(text, *why);
        rest = rest.substr(0, plus);
    }
    // Only the first '-' separates, so "1.0.0-a-b" has the single identifier "a-b".
    if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        if (auto why = parse_identifiers(rest.substr(dash + 1), true, v.pre)) return invalid(text, *why);
        rest = rest.substr(0, dash);
    }

    std::uint64_t* numbers[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        bool last = i == 2;
        if (last != (dot == std::string_view::npos)) return invalid(text, "expected MAJOR.MINOR.PATCH");
        if (auto why = parse_number(rest.substr(0, dot), *numbers[i])) return invalid(text, *why);
        rest = last ? std::string_view() : rest.substr(dot + 1);
    }
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    if (int c = three_way(a.major, b.major)) return c;
    if (int c = three_way(a.minor, b.minor)) return c;
    if (int c = three_way(a.patch, b.patch)) return c;
    // A pre-release ranks below its release.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    std::size_t n = std::min(a.pre.size(), b.pre.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (int c = compare_identifier(a.pre[i], b.pre[i])) return c;
    }
    // All shared identifiers are equal, so the longer list wins: 1.0.0-alpha ranks below
    // 1.0.0-alpha.1.
    return three_way(a.pre.size(), b.pre.size());
}

}  // namespace vondrel
