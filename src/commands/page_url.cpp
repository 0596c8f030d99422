/*
 * Splits an absolute URL into its parts and gives nothing as soon as one of them breaks the rules.
 * The text is first limited to visible ASCII, so later steps can work byte by byte. The authority
 * ends at the first '/', '?' or '#', loses its user info, and is then split into host and port.
 * Scheme and host come out in lower case so that callers can compare them with plain equality;
 * nothing is percent-decoded.
 */
#include "commands/page_url.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace vondrel {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_scheme(std::string_view s) {
    if (s.empty() || !is_alpha(s.front())) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

// No controls, no white space, no backslash (which some readers take for a
// slash), nothing outside ASCII.
bool plain_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        // The cast makes bytes from 0x80 up fail the upper bound whether char is signed or not.
        auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != '\\';
    });
}

bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        // Three characters is the least that leaves something between the brackets, so "[]" is
        // refused.
        if (host.size() < 3 || host.back() != ']') return false;
        auto inner = host.substr(1, host.size() - 2);
        return std::all_of(inner.begin(), inner.end(), [](char c) {
            return is_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') || c == ':' || c == '.';
        });
    }
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return is_alpha(c) || is_digit(c) || c == '.' || c == '-' || c == '_'; });
}

// Empty digits leave `port` empty. False when not a port number.
bool read_port(std::string_view digits, std::optional<std::uint16_t>& port) {
    if (digits.empty()) return true;
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) return false;
    unsigned long value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so the value never exceeds 655359 and cannot overflow, however
        // long the input. "65536" is refused at its last digit, while "0080" reads as 80.
        if (value > 65535) return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

std::optional<PageUrl> parse_page_url(std::string_view text) {
    if (!plain_ascii(text)) return std::nullopt;
    auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    auto scheme = text.substr(0, sep);
    if (!valid_scheme(scheme)) return std::nullopt;

    auto after = text.substr(sep + 3);
    auto authority_end = after.find_first_of("/?#");
    // Without a delimiter the end is npos, and substr then takes all that is left.
    auto authority = after.substr(0, authority_end);
    PageUrl url;
    url.scheme = ascii_lower(scheme);
    if (authority_end != std::string_view::npos) url.rest = std::string(after.substr(authority_end));

    // The host follows the last '@': everything before it is user info.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        // "a:1@b:2" gives the user info "a:1" and leaves "b:2", so the search for the port's colon
        // cannot stop inside the user info.
        url.userinfo = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }

    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    // Brackets are handled first because an IPv6 host has colons of its own: "[::1]:80" splits
    // into "[::1]" and "80".
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        auto tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':') return std::nullopt;
            port = tail.substr(1);
            has_port = true;
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon, so "a:b:1" leaves "b:1" as the port, which read_port refuses.
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        has_port = true;
    }
    if (!valid_host(host)) return std::nullopt;
    url.host = ascii_lower(host);
    if (has_port && !read_port(port, url.port)) return std::nullopt;
    return url;
}

}  // namespace vondrel
