#pragma once
// WebKitGTK 2.50 ends the whole application with a fatal GLib error
// ("readPIDFromPeer: Unexpected short read from PID socket", then SIGTRAP)
// when a web process dies before it has told the UI process its id, before
// any recovery of ours can run. A GLib log writer catches that one message
// and starts the application afresh instead, the way "Try again" does; the
// count of such starts in a row travels in the environment and is bounded:
// the last start shows the setup page's failure view, and when even that
// cannot be drawn, a plain message box.
#include <functional>
#include <string>
#include <string_view>

namespace vondrel {

// How many starts in a row a web process that died at its start may cost
// before the window shows the failure view instead of starting the engine.
inline constexpr int kWebStartRetries = 3;

// What to do when a web process died at its start, after `failures_before`
// such deaths in a row (this start included as not yet counted). When even
// the failure view's web process dies, the last start shows a plain message
// box without any web view, so the user is told rather than left with a
// program that vanished.
enum class WebStartAction { start_again, start_on_failure_view, start_on_notice, give_up };
inline WebStartAction after_web_start_failure(int failures_before) {
    if (failures_before + 1 < kWebStartRetries) return WebStartAction::start_again;
    if (failures_before + 1 == kWebStartRetries) return WebStartAction::start_on_failure_view;
    if (failures_before == kWebStartRetries) return WebStartAction::start_on_notice;
    return WebStartAction::give_up;
}

// Whether this start, after `failures_before` such deaths in a row, shows
// only the message box (no web view, no engine).
inline bool shows_web_start_notice(int failures_before) { return failures_before > kWebStartRetries; }

// Whether a log message is WebKit's fatal error about a web process that
// died at its start.
inline bool is_web_start_failure(std::string_view message) {
    return message.find("readPIDFromPeer") != std::string_view::npos;
}

// Main thread, first thing, before other threads: the count of web-process
// start failures in a row that led to this start (0 for an ordinary start),
// taken out of the environment so that later restarts begin at 0.
// `variable` names it; empty: never counted.
int take_web_start_failures(const std::string& variable);

// Installs the log writer. `restart` is called (on whatever thread logged)
// after the count for the next start is in the environment (in `variable`),
// and does not return; with the count exhausted, or no variable to count
// in, nothing restarts and the error ends the program as before. Once per
// process.
void restart_on_web_start_failure(int failures_before, std::string variable, std::function<void()> restart);

}  // namespace vondrel
