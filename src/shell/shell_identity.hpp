#pragma once
// What makes the window shell one program's: the names it goes by, the
// schemes of its pages and page commands, where the engine's pages come from
// and the folders it keeps things in. The program fills it in; the shell
// itself knows none of these but the prefix of its compiled-in resources.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vondrel {

// Where a window's pages come from.
struct PageOrigins {
    // The shell's own pages, compiled into the executable:
    // <page_scheme>://localhost/<file>.
    std::string page_scheme;
    // What every address of the engine's pages starts with
    // ("http://<host>:"); empty: no page is the engine's.
    std::string engine_prefix;
};

// The page bridge's names: the pages call
// window.<page_object>.invoke(command, args), which posts to
// <scheme>://localhost/<command>.
struct BridgeNames {
    std::string scheme;
    std::string page_object;
};

// The folders the shell keeps things in. An empty data folder (it could not
// be resolved) keeps nothing: WebKit's data stays in memory and no download
// is journalled.
struct ShellPlaces {
    std::filesystem::path data_dir;          // the application's data folder
    std::filesystem::path web_data;          // WebKit's website data (web storage, IndexedDB, cookies)
    std::filesystem::path web_cache;         // WebKit's caches
    std::filesystem::path download_journal;  // the partial files of the downloads in progress
    // Main thread, once, before WebKit opens its data: the editor port whose
    // website data is kept; every other editor origin's is removed. Empty or
    // nothing: none is kept.
    std::function<std::optional<std::uint16_t>()> editor_port_to_keep;
    // The installed program's library folder (Shell::resource_dir); empty
    // when it is not known.
    std::filesystem::path library_dir;
};

// The environment variables the shell reads, by name. An empty name is
// never set.
struct ShellVariables {
    std::string inspector;           // "1": the web inspector is offered for this run
    std::string no_sandbox;          // set, and not "" or "0": web content runs without WebKit's sandbox
    std::string web_start_failures;  // how often the window's content failed at its start, across restarts
    std::string test_bwrap;          // test builds only: the bwrap the sandbox probe looks at
};

struct ShellIdentity {
    std::string app_id;  // the bus name, the window class and the desktop file's name
    std::string name;    // what users call the program: in titles, notices and log lines
    PageOrigins pages;
    BridgeNames bridge;
    ShellPlaces places;
    ShellVariables variables;
};

}  // namespace vondrel
