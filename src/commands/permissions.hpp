#pragma once
// Which page may call which command: the permission list and grants of the
// configuration, applied to the calling window and the calling page's origin.
#include <string>

#include "app/config.hpp"
#include "core/result.hpp"

namespace vondrel {

// The origin of the application's own embedded pages.
inline constexpr const char* kLocalOrigin = "vondrel://localhost";

// Success when a grant for `window_label` whose pages include `origin`
// allows `command` and no deny entry of such a grant denies it; otherwise the
// bridge's refusal text. `origin` is the calling frame's origin (or address).
Status check_permission(const Config& config, const std::string& window_label, const std::string& origin,
                        const std::string& command);

// Whether `url` matches a remote pattern of the form "scheme://host:port",
// where the port may be "*" (any port, the default one included). Paths,
// queries, fragments and user info are not constrained. A pattern of any
// other form matches nothing.
bool matches_remote_pattern(const std::string& pattern, const std::string& url);

}  // namespace vondrel
