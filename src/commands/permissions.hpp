#pragma once
// Which page may call which command: the permission list and grants derived
// from the table of page commands, applied to the calling window and the
// calling page's origin.
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vondrel {

// One permission entry: allow-x or deny-x, covering exactly one command.
struct Permission {
    std::string id;
    std::string command;
    bool allow = true;
};

// Which pages of which windows get which permissions.
struct Grant {
    enum class Origins { Local, Remote };
    std::vector<std::string> windows;
    Origins origins = Origins::Local;
    std::vector<std::string> remote_urls;  // URL patterns, for Remote
    std::vector<std::string> permissions;  // permission ids
};

struct CommandAccess {
    std::vector<Permission> permissions;
    std::vector<Grant> grants;
};

// The access rules of this build, derived from `page_commands()`: an allow-
// and a deny- entry per command (its name in kebab case); the main window's
// embedded pages are granted every command, the editor (any port of
// http://127.0.0.1) those the table names for it.
const CommandAccess& command_access();

// Success when a grant for `window_label` whose pages include `origin`
// allows `command` and no deny entry of such a grant denies it; otherwise the
// bridge's refusal text. `origin` is the calling frame's origin (or address).
Status check_permission(const CommandAccess& access, const std::string& window_label, const std::string& origin,
                        const std::string& command);

// Whether `url` matches a remote pattern of the form "scheme://host:port",
// where the port may be "*" (any port, the default one included). Paths,
// queries, fragments and user info are not constrained. A pattern of any
// other form matches nothing.
bool matches_remote_pattern(const std::string& pattern, const std::string& url);

}  // namespace vondrel
