// A launcher's activation token reaches GTK the one way GTK 3 reads it.
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/activation_token.hpp"

namespace vondrel {
namespace {

// An unset variable gives nullopt and one set to nothing gives an empty string, so the comparisons
// below tell the two apart.
std::optional<std::string> env(const char* name) {
    const char* value = g_getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void set(const char* name, const std::optional<std::string>& value) {
    // Nullopt removes the variable, and TRUE makes a value replace whatever the case before left
    // there.
    if (value) {
        g_setenv(name, value->c_str(), TRUE);
    } else {
        g_unsetenv(name);
    }
}

TEST(ActivationToken, MovesIntoTheStartupIdUnlessOneIsThere) {
    struct Case {
        std::optional<std::string> token, startup_id, expected_startup_id;
    };
    const Case cases[] = {
        {"wayland-token-1", std::nullopt, "wayland-token-1"},
        {"wayland-token-1", "", "wayland-token-1"},
        // The launcher's own startup id wins.
        {"wayland-token-1", "x11-startup-id", "x11-startup-id"},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "x11-startup-id", "x11-startup-id"},
        {"", std::nullopt, std::nullopt},
        {"\xff\xfe", std::nullopt, std::nullopt},
    };
    // The cases share one process environment, so both variables are set or removed before each
    // call and no case sees the result of the one before it.
    for (const auto& c : cases) {
        set("XDG_ACTIVATION_TOKEN", c.token);
        set("DESKTOP_STARTUP_ID", c.startup_id);
        adopt_activation_token();
        // Compared as optionals: where nullopt is expected, an existing but empty startup id fails
        // too.
        EXPECT_EQ(env("DESKTOP_STARTUP_ID"), c.expected_startup_id) << c.token.value_or("(none)");
        // Spent: no child process inherits it.
        EXPECT_EQ(env("XDG_ACTIVATION_TOKEN"), std::nullopt);
    }
}

}  // namespace
}  // namespace vondrel
