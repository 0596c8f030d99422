#pragma once
// Update endpoints: their placeholders and the platform they name.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vondrel {

struct Platform {
    std::string target;       // e.g. linux-x86_64
    std::string arch;         // e.g. x86_64
    std::string bundle_type;  // tarball, deb, or unknown
};

// The platform this build was made for (never the kernel's), with the given
// bundle type.
Platform running_platform(std::string bundle_type);

// `url` with {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}
// replaced by their percent-encoded values.
std::string fill_endpoint(std::string_view url, std::string_view current_version, const Platform& platform);

struct Url {
    std::string scheme;  // lower case
    std::string host;
    std::string text;    // the URL as given
};

// An absolute URL with a scheme and a host; the parser's message otherwise.
Result<Url> parse_absolute_url(std::string_view text);

// `text` with the user name and password of every URL in it removed, for
// messages: the part of each authority (after "://", or after a "//" that
// opens the text, up to the first "/", "?" or "#") up to its last "@".
std::string redact_url(std::string_view text);

}  // namespace vondrel
