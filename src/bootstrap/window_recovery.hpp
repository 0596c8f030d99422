#pragma once
// What a window shows when its page went away. The shell reports a web
// process that died, an editor that could not be loaded and a restart that
// could not happen; this decides with what the start-up knows (the engine,
// the logs folder, the user's language). Every failure takes the one road
// that start-up failures take: the progress record's error, then the setup
// page, which shows it in its failure view.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace vondrel {

struct App;

// The port of an editor's address (http://127.0.0.1:<port>/…); nothing for
// any other address.
std::optional<std::uint16_t> editor_port(std::string_view url);

enum class Recovery { reload_setup_page, reload_editor, show_failure };

// What a window does after its web process died while it showed `shown_url`:
// with reloads left, the editor comes back when the engine still answers and
// the setup page otherwise (it draws the start-up where it stands); with none
// left, or when the editor's engine is gone, the setup page's failure view.
Recovery recovery_after_crash(std::string_view shown_url, bool reload_allowed, bool engine_answers);

// The failure view's text after a crash, in the user's language, naming the
// logs folder `logs`.
std::string crash_message(App& app, const std::filesystem::path& logs, bool engine_gone);

// The failure view's text for an editor that could not be loaded.
std::string not_loaded_message(App& app, const PageLoadFailure& failure, const std::filesystem::path& logs);

// Main thread: the shell's report of a dead web process. The decision runs on
// the pool, since the engine is asked whether it still answers.
void page_crashed(App& app, PageCrash crash);

// Main thread: the shell's report of an editor that could not be loaded.
void page_not_loaded(App& app, PageLoadFailure failure);

// Any thread: the shell could not start the program again; `message` is the
// reason in the user's language.
void restart_failed(App& app, std::string message);

// Any thread: stores `message`, with a hint when a local cause is known, as
// the error that ends start-up, and takes the main window to the setup page,
// which shows it.
void show_failure_view(App& app, std::string message);

}  // namespace vondrel
