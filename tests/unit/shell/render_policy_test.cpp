// The window shell's rendering decisions: the DMA-BUF renderer switch, which
// pages are composited, and how often a window reloads its page after its
// web process died.
#include "shell/render_policy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

using namespace vondrel;
using namespace std::chrono_literals;

namespace {

// Each folder in here stands for the root of one machine's file system, so the driver check looks
// for its /proc files below it instead of on the machine running the tests.
const std::filesystem::path kFixtures = std::filesystem::path(VONDREL_FIXTURES_DIR) / "render";

}  // namespace

TEST(DmabufRenderer, IsTurnedOffOnlyForNvidiasDriverOnX11WhenTheUserLeftItAlone) {
    struct Case {
        const char* what;
        const char* machine;
        RenderEnv env;
        bool disable;
    };
    // Fields not named here keep their unset default, which for the user's own switch is not the
    // same as an empty string.
    const RenderEnv x11{.xdg_session_type = "x11"};
    // The first entry of gdk_backend decides where it names a backend: "x11,wayland" means X11
    // even with a Wayland display present. With "*" or nothing, a non-empty display name or a
    // wayland session type means Wayland, and anything else X11. An empty wayland_display counts
    // as absent, but an empty disable_dmabuf_renderer counts as the user's choice and is left
    // alone.
    const Case cases[] = {
        {"NVIDIA, X11 session", "nvidia", x11, true},
        {"NVIDIA, no session type, DISPLAY only", "nvidia", {}, true},
        {"NVIDIA, empty WAYLAND_DISPLAY", "nvidia", {.xdg_session_type = "x11", .wayland_display = ""}, true},
        {"NVIDIA, X11 forced in a Wayland session", "nvidia",
         {.xdg_session_type = "wayland", .wayland_display = "wayland-0", .gdk_backend = "x11"}, true},
        {"NVIDIA, X11 first of a backend list", "nvidia", {.wayland_display = "wayland-0", .gdk_backend = "x11,wayland"},
         true},
        {"NVIDIA, Wayland session", "nvidia", {.xdg_session_type = "wayland", .wayland_display = "wayland-0"}, false},
        {"NVIDIA, Wayland display without session type", "nvidia", {.wayland_display = "wayland-1"}, false},
        {"NVIDIA, Wayland session type only", "nvidia", {.xdg_session_type = "wayland"}, false},
        {"NVIDIA, Wayland forced", "nvidia", {.xdg_session_type = "x11", .gdk_backend = "wayland"}, false},
        {"NVIDIA, any backend falls to Wayland first", "nvidia", {.wayland_display = "wayland-0", .gdk_backend = "*"},
         false},
        {"NVIDIA, X11, user set it to 0", "nvidia",
         {.xdg_session_type = "x11", .disable_dmabuf_renderer = "0"}, false},
        {"NVIDIA, X11, user set it empty", "nvidia", {.xdg_session_type = "x11", .disable_dmabuf_renderer = ""},
         false},
        {"NVIDIA, X11, user already set it", "nvidia", {.xdg_session_type = "x11", .disable_dmabuf_renderer = "1"},
         false},
        {"another driver, X11", "other-gpu", x11, false},
        {"no /proc at all under the root", "missing", x11, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(should_disable_dmabuf_renderer(kFixtures / c.machine, c.env), c.disable) << c.what;
    }
}

TEST(ReloadBudget, AllowsThreeReloadsInAnyMinute) {
    ReloadBudget budget;
    // Times are passed in, so the test needs no sleeping. An hour past the clock's zero keeps a
    // zero time stamp well outside the minute.
    const auto t0 = ReloadBudget::Clock::time_point{} + 1h;
    EXPECT_TRUE(budget.take(t0));
    EXPECT_TRUE(budget.take(t0 + 1s));
    EXPECT_TRUE(budget.take(t0 + 2s));
    EXPECT_FALSE(budget.take(t0 + 3s)) << "a fourth within the minute";
    EXPECT_FALSE(budget.take(t0 + 59s)) << "refusals are not counted, and the first is still in the minute";
    EXPECT_TRUE(budget.take(t0 + 60s)) << "the first has left the minute";
    // The reloads at 1s, 2s and 60s fill the budget here. By 62s the first two are 61s and 60s
    // old, and an age of exactly 60s already counts as outside the minute, so there is room again.
    EXPECT_FALSE(budget.take(t0 + 60s + 500ms));
    EXPECT_TRUE(budget.take(t0 + 62s));
    EXPECT_TRUE(budget.take(t0 + 10min)) << "a crash long after starts afresh";
    // Two reloads at the same instant are counted separately and both fit.
    EXPECT_TRUE(budget.take(t0 + 10min));
}

TEST(Compositing, OnlyTheEnginesPagesGetWebKitsOwnPolicy) {
    constexpr const char* kEngine = "http://127.0.0.1:";
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"http://127.0.0.1:8000/", kEngine, true},
        {"http://127.0.0.1:8000/?song=a", kEngine, true},
        {"vondrel://localhost/index.html", kEngine, false},
        {"http://127.0.0.10:8000/", kEngine, false},
        {"https://127.0.0.1:8000/", kEngine, false},
        {"http://localhost:8000/", kEngine, false},
        {"about:blank", kEngine, false},
        {"http://localhost:8000/", "http://localhost:", true},
        {"http://127.0.0.1:8000/", "", false},  // no engine: nothing is its page
        {"", "", false},
    };
    for (const auto& [url, prefix, composite] : cases) {
        EXPECT_EQ(may_composite(url, prefix), composite) << url << " with '" << prefix << "'";
    }
}
