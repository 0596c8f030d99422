/*
 * Hands the launcher's token over through a local copy, since g_unsetenv can invalidate the string
 * g_getenv returned; an empty or non-UTF-8 token is cleared but not adopted.
 */
#include "shell/activation_token.hpp"

#include <glib.h>

#include <string>

namespace vondrel {

void adopt_activation_token() {
    const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
    if (!token) return;
    const std::string taken = token;
    g_unsetenv("XDG_ACTIVATION_TOKEN");
    const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
    if (taken.empty() || (startup_id && *startup_id) || !g_utf8_validate(taken.c_str(), -1, nullptr)) return;
    g_setenv("DESKTOP_STARTUP_ID", taken.c_str(), TRUE);
}

}  // namespace vondrel
