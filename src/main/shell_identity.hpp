#pragma once
// The window shell as this program: its names, the schemes of its pages and
// page commands, what the engine's addresses start with, and its folders
// (app/paths.hpp). The one place these are spelled for the shell.
#include <string>

#include "app/config.hpp"
#include "app/engine_port_file.hpp"
#include "app/paths.hpp"
#include "core/user_dirs.hpp"
#include "shell/restart.hpp"
#include "shell/shell_identity.hpp"

namespace vondrel {

// The embedded pages: vondrel://localhost/<file>.
inline constexpr const char* kPageScheme = "vondrel";
// The page commands: vondrel-ipc://localhost/<command>, called through
// window.__VONDREL__.invoke.
inline constexpr const char* kBridgeScheme = "vondrel-ipc";
inline constexpr const char* kBridgeObject = "__VONDREL__";
// The engine listens on the loopback address.
inline constexpr const char* kEnginePrefix = "http://127.0.0.1:";

// The identity for `config`; its folders follow the configuration's
// identifier under the user's data folder.
inline ShellIdentity shell_identity(const Config& config) {
    ShellIdentity identity{
        .app_id = config.identifier,
        .name = config.product_name,
        .pages = {.page_scheme = kPageScheme, .engine_prefix = kEnginePrefix},
        .bridge = {.scheme = kBridgeScheme, .page_object = kBridgeObject},
        .places = {},
        .variables = {.inspector = "VONDREL_INSPECTOR",
                      .no_sandbox = "VONDREL_NO_SANDBOX",
                      .web_start_failures = "VONDREL_WEB_START_FAILURES",
                      .test_bwrap = "VONDREL_TEST_BWRAP"},
    };
    ShellPlaces& places = identity.places;
    if (auto data = user_data_dir()) {
        places.data_dir = *data / config.identifier;
        places.web_data = web_data_dir(places.data_dir);
        places.web_cache = web_cache_dir(places.data_dir);
        places.download_journal = download_journal(places.data_dir);
        places.editor_port_to_keep = [data_dir = places.data_dir] { return kept_engine_port(data_dir); };
    }
    // <prefix>/bin/<program> → <prefix>/<resource folder>
    if (const auto program = current_executable(); !program.empty()) {
        places.library_dir = program.parent_path().parent_path() / tree_resource_dir();
    }
    return identity;
}

}  // namespace vondrel
