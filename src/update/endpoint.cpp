/*
 * Builds update URLs from templates, checks that a URL is absolute and has a usable host, and
 * strips credentials from text meant for messages. fill_endpoint percent-encodes the values it
 * inserts; parse_absolute_url splits off scheme and authority and leaves the host and port to
 * check_host_and_port. Text quoted in the parser's errors goes through redact_url before it is
 * shortened. The functions keep no state between calls.
 */
#include "update/endpoint.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "core/text.hpp"

namespace vondrel {
namespace {

// Plain ASCII ranges rather than <cctype>, so the locale has no influence and negative char values
// are harmless.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_scheme_char(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

// Everything outside the unreserved set is encoded, "/", "?" and "%" included, so a value cannot
// add a path segment or a query: "1.0+b" becomes "1.0%2Bb".
std::string percent_encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : value) {
        if (is_unreserved(c)) {
            out += c;
        } else {
            // char may be signed; without the cast a byte from 0x80 up would give a negative index
            // into kHex.
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

// The architecture this build was compiled for: a 32-bit program on a 64-bit
// kernel asks for the package it can run, not the kernel's.
std::string_view compiled_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7l";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

// The authority's host: an IP literal in brackets or a registered name,
// with an optional port after it.
std::optional<std::string> check_host_and_port(std::string_view hostport, std::string& host) {
    // The result is the reason for refusal, or nothing when the text is accepted. The port is
    // checked but not handed back, and `host` may already be filled when a bad port is refused.
    std::string_view port;
    if (hostport.starts_with('[')) {
        std::size_t close = hostport.find(']');
        if (close == std::string_view::npos) return "unclosed \"[\" in the host";
        std::string_view literal = hostport.substr(1, close - 1);
        if (literal.empty()) return "empty host";
        for (char c : literal) {
            if (!is_hex(c) && c != ':' && c != '.' && !is_unreserved(c) && !is_sub_delim(c)) {
                return "invalid character in the host";
            }
        }
        std::string_view after = hostport.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return "unexpected text after the host";
        // The brackets stay part of the host: "[::1]:8080" gives "[::1]" and port "8080".
        host = std::string(hostport.substr(0, close + 1));
        port = after.empty() ? after : after.substr(1);
    } else {
        // The first colon ends the name, so "a:1:2" leaves "1:2" as the port, which the digit
        // check refuses. Without a colon, substr takes the whole text.
        std::size_t colon = hostport.find(':');
        std::string_view name = hostport.substr(0, colon);
        if (name.empty()) return "empty host";
        for (std::size_t i = 0; i < name.size(); ++i) {
            char c = name[i];
            if (c == '%') {
                // Both hex digits must lie inside the name: in "a%4" the index i + 2 is 3, equal
                // to the size, so it is refused before name[i + 2] is read.
                if (i + 2 >= name.size() || !is_hex(name[i + 1]) || !is_hex(name[i + 2])) {
                    return "invalid percent-encoding in the host";
                }
                i += 2;
            } else if (!is_unreserved(c) && !is_sub_delim(c)) {
                return "invalid character in the host";
            }
        }
        host = std::string(name);
        if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
    }
    host = ascii_lower(host);
    // An empty port passes, so "host:" is accepted like "host".
    if (!std::ranges::all_of(port, is_digit)) return "invalid port";
    // Leading zeros do not count towards the length: "000443" is checked as 443. With at most five
    // digits left, the value is no more than 99999 and std::stoul cannot overflow. A port that is
    // empty or all zeros skips both checks.
    std::size_t digits = port.find_first_not_of('0');
    if (digits != std::string_view::npos && port.size() - digits > 5) return "invalid port";
    if (digits != std::string_view::npos && std::stoul(std::string(port.substr(digits))) > 65535) {
        return "invalid port";
    }
    return std::nullopt;
}

std::string shown(std::string_view text) {
    constexpr std::size_t kMax = 200;
    // Credentials go before the cut, so that a cut never leaves part of them.
    std::string out = redact_url(text);
    if (out.size() > kMax) {
        // Byte 200 is the first one dropped. If it continues a UTF-8 character, the cut moves back
        // to that character's start: a two-byte character at 199 and 200 goes entirely, leaving
        // 199 bytes before the dots.
        std::size_t cut = kMax;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut) + "...";
    }
    return out;
}

}  // namespace

Platform running_platform(std::string bundle_type) {
    Platform p;
    p.arch = std::string(compiled_arch());
    p.target = "linux-" + p.arch;
    p.bundle_type = std::move(bundle_type);
    return p;
}

// One pass from left to right. Inserted values are not scanned again, and a name in braces that is
// not in the table is copied unchanged.
std::string fill_endpoint(std::string_view url, std::string_view current_version, const Platform& platform) {
    const std::array<std::pair<std::string_view, std::string_view>, 4> fields = {{
        {"{{current_version}}", current_version},
        {"{{target}}", platform.target},
        {"{{arch}}", platform.arch},
        {"{{bundle_type}}", platform.bundle_type},
    }};
    std::string out;
    std::size_t i = 0;
    while (i < url.size()) {
        bool replaced = false;
        if (url[i] == '{') {
            for (auto [name, value] : fields) {
                if (url.substr(i).starts_with(name)) {
                    out += percent_encode(value);
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // Moves on by one character only, so "{{{arch}}" yields a "{" followed by the
        // architecture.
        if (!replaced) out += url[i++];
    }
    return out;
}

Result<Url> parse_absolute_url(std::string_view text) {
    auto invalid = [&](std::string_view why) {
        return fail("Invalid URL \"" + shown(text) + "\": " + std::string(why));
    };
    if (text.empty()) return invalid("empty text");
    // Refusing these bytes first means that the later steps handle printable ASCII only.
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b == ' ') return invalid("contains a space");
        if (b < 0x20 || b == 0x7F) return invalid("contains a control character");
        if (b >= 0x80) return invalid("contains a character that must be percent-encoded");
    }
    std::size_t colon = text.find(':');
    // A colon after the first "/", "?" or "#" belongs to the path, query or fragment, so "/a:b"
    // has no scheme.
    std::size_t first_delim = text.find_first_of("/?#");
    if (colon == std::string_view::npos || (first_delim != std::string_view::npos && first_delim < colon)) {
        return invalid("relative URL without a base");
    }
    std::string_view scheme = text.substr(0, colon);
    if (scheme.empty() || !is_alpha(scheme[0]) || !std::ranges::all_of(scheme, is_scheme_char)) {
        return invalid("invalid scheme");
    }
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return invalid("no host (expected \"//\" after the scheme)");
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::size_t at = authority.rfind('@');
    std::string_view hostport = at == std::string_view::npos ? authority : authority.substr(at + 1);

    Url url;
    if (auto why = check_host_and_port(hostport, url.host)) return invalid(*why);
    url.scheme = std::string(scheme);
    url.scheme = ascii_lower(url.scheme);
    // Only the scheme and host copies are lower-cased. This text still holds any credentials, so
    // messages should pass it through redact_url.
    url.text = std::string(text);
    return url;
}

std::string redact_url(std::string_view text) {
    std::string out(text);
    // Each authority starts after a "://", or after a "//" that opens the text.
    std::size_t start = out.starts_with("//") ? 2 : std::string::npos;
    if (start == std::string::npos) {
        std::size_t sep = out.find("://");
        if (sep != std::string::npos) start = sep + 3;
    }
    while (start != std::string::npos) {
        // Without a delimiter the authority runs to the end of the text.
        std::size_t end = std::min(out.find_first_of("/?#", start), out.size());
        std::size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= start && at < end) out.erase(start, at + 1 - start);
        // After the erase, `start` marks the host, so the search goes on from there and also finds
        // a URL nested in a path or query. Each round moves `start` at least three characters
        // forward, which ends the loop.
        std::size_t sep = out.find("://", start);
        start = sep == std::string::npos ? sep : sep + 3;
    }
    return out;
}

}  // namespace vondrel
