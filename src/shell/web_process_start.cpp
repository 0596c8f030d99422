/*
 * Carries a count of web-process start failures from one run of the program to the next through an
 * environment variable. At start the count is read and removed; it is then stored in the one
 * shared Hook together with the restart callback, and write_log is installed as GLib's log writer.
 * When the fatal message arrives, write_log puts the count plus one back into the environment and
 * calls the callback.
 */
#include "shell/web_process_start.hpp"

#include <glib.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "shell/application_name.hpp"

namespace vondrel {

namespace {

struct Hook {
    int failures_before = 0;
    std::string variable;
    std::function<void()> restart;
};

Hook& hook() {
    static Hook h;
    return h;
}

// The result points into GLib's field, so it is valid only while the writer call lasts.
std::string_view message_of(const GLogField* fields, gsize count) {
    for (gsize i = 0; i < count; ++i) {
        if (std::string_view(fields[i].key) != "MESSAGE" || !fields[i].value) continue;
        const auto* text = static_cast<const char*>(fields[i].value);
        // A negative length is GLib's mark for a null-terminated string.
        return fields[i].length < 0 ? std::string_view(text) : std::string_view(text, fields[i].length);
    }
    return {};
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if ((level & G_LOG_LEVEL_ERROR) && is_web_start_failure(message_of(fields, count))) {
        // Written first, so the log tells what happened.
        g_log_writer_default(level, fields, count, nullptr);
        const Hook& h = hook();
        // With kWebStartRetries at 3, counts 0 and 1 start again, 2 starts on the failure view, 3
        // on the notice, and 4 gives up.
        const WebStartAction action = after_web_start_failure(h.failures_before);
        if (action != WebStartAction::give_up && h.restart && !h.variable.empty()) {
            log_line("the window's content stopped while it started; starting again");
            // Not g_setenv: it warns once threads exist, and a message logged
            // from inside this writer is fatal.
            ::setenv(h.variable.c_str(), std::to_string(h.failures_before + 1).c_str(), 1);
            h.restart();
        }
        return G_LOG_WRITER_HANDLED;  // GLib ends the program after a fatal error
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

int take_web_start_failures(const std::string& variable) {
    if (variable.empty()) return 0;
    const char* value = g_getenv(variable.c_str());
    int count = 0;
    if (value) {
        std::string_view text(value);
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        // The whole text must be a number of zero or more: "2" gives 2, while "2x", "-1" and a
        // value too large for int give 0.
        if (error != std::errc() || end != text.data() + text.size() || count < 0) count = 0;
        g_unsetenv(variable.c_str());
    }
    return count;
}

void restart_on_web_start_failure(int failures_before, std::string variable, std::function<void()> restart) {
    hook().failures_before = failures_before;
    hook().variable = std::move(variable);
    hook().restart = std::move(restart);
    // Installed last, so the writer cannot run before the hook is filled.
    g_log_set_writer_func(write_log, nullptr, nullptr);
}

}  // namespace vondrel
