#pragma once
// The addresses the HTTPS client agrees to fetch.
#include <gio/gio.h>

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/gobject_ptr.hpp"

namespace vondrel::http_detail {

// `url` parsed, when it is an absolute https URL with a host.
Result<GUriPtr> parse_https_url(std::string_view url);

// The target of a redirect from `current` to `location` (absolute or
// relative), when it is an https URL with a host.
Result<GUriPtr> resolve_https_redirect(GUri* current, std::string_view location);

// The whole URL as text.
std::string uri_text(GUri* uri);

}  // namespace vondrel::http_detail
