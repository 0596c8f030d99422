#pragma once
// A small, strict reader of the page origins and addresses that reach the
// permission check: scheme, optional user info, host, optional port and the
// rest. Anything it cannot read with certainty is refused (nothing).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vondrel {

struct PageUrl {
    std::string scheme;  // lower case
    std::optional<std::string> userinfo;
    std::string host;                   // lower case; IPv6 hosts keep their brackets
    std::optional<std::uint16_t> port;  // nothing when absent or empty
    std::string rest;                   // path, query and fragment, as given
};

// Reads an absolute hierarchical URL ("scheme://authority[/path][?query][#fragment]").
// Refuses empty input, control characters, white space, backslashes, a
// missing or empty host, a port that is not a decimal number up to 65535,
// and host characters outside letters, digits, '.', '-' and '_'.
std::optional<PageUrl> parse_page_url(std::string_view text);

}  // namespace vondrel
