#pragma once
// Rendering decisions of the window shell that need no display: whether to
// turn WebKit's DMA-BUF renderer off before the first web view exists,
// whether a page is composited, and how often a window may reload its page
// after its web process died. Pure functions of their
// inputs (no GTK, no WebKit, no environment reads), so that tests can table
// them; src/shell/render_settings.cpp and page_recovery.cpp apply them.
#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vondrel {

// The environment values the DMA-BUF decision reads; nullopt when unset.
struct RenderEnv {
    std::optional<std::string> xdg_session_type = std::nullopt;
    std::optional<std::string> wayland_display = std::nullopt;
    std::optional<std::string> gdk_backend = std::nullopt;
    std::optional<std::string> disable_dmabuf_renderer = std::nullopt;  // WEBKIT_DISABLE_DMABUF_RENDERER
};

// Whether GTK will draw this process's windows through X11 (a native X
// session or XWayland by the user's choice) rather than Wayland. GTK takes
// the first backend of GDK_BACKEND that it can open, and without it tries
// Wayland first.
inline bool draws_through_x11(const RenderEnv& env) {
    if (env.gdk_backend && !env.gdk_backend->empty() && *env.gdk_backend != "*") {
        std::string_view first(*env.gdk_backend);
        first = first.substr(0, first.find(','));
        if (first == "x11") return true;
        if (first == "wayland") return false;
    }
    if (env.wayland_display && !env.wayland_display->empty()) return false;
    if (env.xdg_session_type && *env.xdg_session_type == "wayland") return false;
    return true;
}

// WebKitGTK 2.42 and later hand the web process's frames to the UI process
// as DMA-BUF buffers. With NVIDIA's proprietary driver on X11 the window can
// stay blank: the driver's GBM cannot allocate or import those buffers
// ("Failed to create GBM buffer", WebKit bugs 261874 and 262607). The
// renderer is turned off for this process only when that driver is loaded
// (its /proc entry exists under `root`, "/" on a real system), the window
// draws through X11 and the user has not decided for themselves by setting
// the variable (to anything, "0" included). The shared-memory renderer that
// replaces it costs nothing measurable here: without a GPU it is what runs
// anyway. Remove this once the oldest WebKitGTK the application supports
// renders on NVIDIA's X11 driver with the DMA-BUF renderer (see those bugs).
inline bool should_disable_dmabuf_renderer(const std::filesystem::path& root, const RenderEnv& env) {
    if (env.disable_dmabuf_renderer) return false;
    std::error_code ec;
    if (!std::filesystem::exists(root / "proc/driver/nvidia/version", ec)) return false;
    return draws_through_x11(env);
}

// How many times a window may bring its page back after its web process
// died, within a sliding span of time. Beyond that, something keeps killing
// it (a driver, memory) and a reload loop helps nobody.
class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;
    explicit ReloadBudget(int max_reloads = 3, Clock::duration span = std::chrono::minutes(1))
        : max_(max_reloads), span_(span) {}

    // Counts a reload at `now` and answers true when fewer than the maximum
    // happened within the span before it; otherwise counts nothing and
    // answers false.
    bool take(Clock::time_point now) {
        while (!taken_.empty() && now - taken_.front() >= span_) taken_.pop_front();
        if (static_cast<int>(taken_.size()) >= max_) return false;
        taken_.push_back(now);
        return true;
    }

private:
    int max_;
    Clock::duration span_;
    std::deque<Clock::time_point> taken_;
};

// Whether an address is the engine's editor, whose addresses all start with
// `engine_prefix` ("http://<host>:"), as opposed to the shell's embedded
// pages. Without a prefix, no page is the engine's.
inline bool is_engine_page(std::string_view url, std::string_view engine_prefix) {
    return !engine_prefix.empty() && url.starts_with(engine_prefix);
}

// Whether WebKit may composite a page with accelerated layers. The editor is
// the engine's content: it gets WebKit's own choice (compositing, which its
// canvases, WebGL and video need and which a GPU makes cheap). The shell's
// embedded pages are still text: without a GPU, compositing them costs most
// of a core while anything moves and about 75 MiB in the web process, and
// drawing them directly costs a fraction of that (see the figures in
// render_settings.cpp).
inline bool may_composite(std::string_view url, std::string_view engine_prefix) {
    return is_engine_page(url, engine_prefix);
}

}  // namespace vondrel
