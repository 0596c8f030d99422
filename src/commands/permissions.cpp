/*
 * Derives allow and deny entries and two grants from the table of page commands, then decides from
 * them whether a window and origin may call a command. A check looks through every grant that fits
 * both the window and the origin before it decides, so the order of grants does not matter. Remote
 * origins are compared part by part after pattern and URL have gone through the same parser, not
 * as raw text.
 */
#include "commands/permissions.hpp"

#include <algorithm>
#include <optional>

#include "app/config.hpp"
#include "commands/page_commands.hpp"
#include "commands/page_url.hpp"

namespace vondrel {

namespace {

struct RemotePattern {
    std::string scheme;
    std::string host;
    bool any_port = false;
    std::optional<std::uint16_t> port;
};

// The default port of a scheme, which a URL may leave out.
std::optional<std::uint16_t> default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

std::optional<RemotePattern> read_pattern(const std::string& pattern) {
    std::string text = pattern;
    bool any_port = false;
    if (text.ends_with(":*")) {
        any_port = true;
        text.resize(text.size() - 2);
    }
    auto url = parse_page_url(text);
    if (!url || url->userinfo || !(url->rest.empty() || url->rest == "/")) return std::nullopt;
    if (any_port && url->port) return std::nullopt;
    return RemotePattern{url->scheme, url->host, any_port, url->port};
}

bool port_matches(const RemotePattern& pattern, const PageUrl& url) {
    if (pattern.any_port) return true;
    auto dflt = default_port(url.scheme);
    auto effective = [&](std::optional<std::uint16_t> port) { return port == dflt ? std::nullopt : port; };
    return effective(pattern.port) == effective(url.port);
}

bool origin_in_grant(const Grant& grant, const std::string& origin) {
    // The local origin is compared as exact text, with no parsing or case folding.
    if (grant.origins == Grant::Origins::Local) return origin == kLocalOrigin;
    return std::any_of(grant.remote_urls.begin(), grant.remote_urls.end(),
                       [&](const std::string& pattern) { return matches_remote_pattern(pattern, origin); });
}

const Permission* find_permission(const CommandAccess& access, const std::string& id) {
    auto it = std::find_if(access.permissions.begin(), access.permissions.end(),
                           [&](const Permission& p) { return p.id == id; });
    return it == access.permissions.end() ? nullptr : &*it;
}

std::string kebab(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

CommandAccess build_access() {
    CommandAccess access;
    Grant local;
    local.windows = {"main"};
    local.origins = Grant::Origins::Local;
    Grant editor;
    editor.windows = {"main"};
    editor.origins = Grant::Origins::Remote;
    editor.remote_urls = {"http://127.0.0.1:*"};
    for (const auto& command : page_commands()) {
        std::string name(command.name);
        // "set_gpu" gives "allow-set-gpu" and "deny-set-gpu". Neither grant built here lists a
        // deny id, so those entries take effect only in a grant that names them.
        access.permissions.push_back({"allow-" + kebab(name), name, true});
        access.permissions.push_back({"deny-" + kebab(name), name, false});
        local.permissions.push_back("allow-" + kebab(name));
        if (command.called_by == CalledBy::setup_page_and_editor) editor.permissions.push_back("allow-" + kebab(name));
    }
    access.grants = {local, editor};
    return access;
}

}  // namespace

bool matches_remote_pattern(const std::string& pattern, const std::string& url) {
    auto want = read_pattern(pattern);
    auto got = parse_page_url(url);
    // Text that cannot be parsed on either side is no match; an origin of "null", for example, has
    // no "://".
    if (!want || !got) return false;
    return got->scheme == want->scheme && got->host == want->host && port_matches(*want, *got);
}

const CommandAccess& command_access() {
    // Built on the first call; the language makes concurrent first callers wait, and the result is
    // const afterwards.
    static const CommandAccess access = build_access();
    return access;
}

Status check_permission(const CommandAccess& access, const std::string& window_label, const std::string& origin,
                        const std::string& command) {
    bool allowed = false;
    bool denied = false;
    for (const auto& grant : access.grants) {
        bool in_window =
            std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end();
        if (!in_window || !origin_in_grant(grant, origin)) continue;
        for (const auto& id : grant.permissions) {
            const Permission* entry = find_permission(access, id);
            // An id with no permission entry is skipped and so allows nothing.
            if (!entry || entry->command != command) continue;
            (entry->allow ? allowed : denied) = true;
        }
    }
    // One deny outweighs any number of allows, even from another grant, and a command that no
    // fitting grant mentions is refused too.
    if (allowed && !denied) return {};
    return fail("command " + command + " not allowed on window \"" + window_label + "\", origin \"" + origin +
                "\"");
}

}  // namespace vondrel
