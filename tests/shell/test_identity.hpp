#pragma once
// The identity the shell tests run the window shell under: the program's own
// names and schemes (the test pages call window.__VONDREL__ and load
// vondrel:// pages; the engine's pages are on 127.0.0.1), with the test's
// application id and the folders the program derives from it, under the
// test's own XDG data home.
#include <string>

#include "app/engine_port_file.hpp"
#include "app/paths.hpp"
#include "core/user_dirs.hpp"
#include "shell/restart.hpp"
#include "shell/shell_identity.hpp"

namespace vondrel::test {

inline ShellIdentity shell_identity(const std::string& app_id) {
    ShellIdentity identity{
        .app_id = app_id,
        .name = "vondrel",
        .pages = {.page_scheme = "vondrel", .engine_prefix = "http://127.0.0.1:"},
        .bridge = {.scheme = "vondrel-ipc", .page_object = "__VONDREL__"},
        .places = {},
    };
    ShellPlaces& places = identity.places;
    if (auto data = user_data_dir()) {
        places.data_dir = *data / app_id;
        places.web_data = web_data_dir(places.data_dir);
        places.web_cache = web_cache_dir(places.data_dir);
        places.download_journal = download_journal(places.data_dir);
        places.editor_port_to_keep = [data_dir = places.data_dir] { return kept_engine_port(data_dir); };
    }
    if (const auto program = current_executable(); !program.empty()) {
        places.library_dir = program.parent_path().parent_path() / "lib" / "vondrel";
    }
    return identity;
}

}  // namespace vondrel::test
