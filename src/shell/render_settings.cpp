#include "shell/render_settings.hpp"

#include "core/child.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/render_policy.hpp"

namespace vondrel {

namespace {

constexpr const char* kOwnPolicyKey = "shell-webkit-policy";

// WebKit's own policy for the view, as it was before the shell chose any.
WebKitHardwareAccelerationPolicy own_policy(WebKitWebView* view, WebKitSettings* settings) {
    gpointer saved = g_object_get_data(G_OBJECT(view), kOwnPolicyKey);
    if (saved) return static_cast<WebKitHardwareAccelerationPolicy>(GPOINTER_TO_INT(saved) - 1);
    auto policy = webkit_settings_get_hardware_acceleration_policy(settings);
    g_object_set_data(G_OBJECT(view), kOwnPolicyKey, GINT_TO_POINTER(static_cast<int>(policy) + 1));
    return policy;
}

std::optional<std::string> env(const char* name) {
    const char* value = g_getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

void apply_dmabuf_workaround() {
    RenderEnv e{env("XDG_SESSION_TYPE"), env("WAYLAND_DISPLAY"), env("GDK_BACKEND"),
                env("WEBKIT_DISABLE_DMABUF_RENDERER")};
    if (!should_disable_dmabuf_renderer("/", e)) return;
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
    // For our own web view only: uv, the engine and the file manager get the
    // environment the user started us with.
    keep_from_children("WEBKIT_DISABLE_DMABUF_RENDERER");
}

// Why the embedded pages are drawn without compositing and the editor with
// WebKit's own policy. Measured on a 2-core machine under Xvfb with software
// GL, WebKitGTK 2.50.6: CPU of shell + web + network process + Xvfb in % of
// one core over 10 s once the window had settled, PSS of the shell's
// processes; interleaved runs (bench/RESULTS.md has the whole suite).
//   setup page waiting, smooth spinner and bar, composited       115 %   301 MiB
//   the same, now (not composited, a step a second)               2.5 %  207 MiB
//   figures changing every poll: composited 121 %, now            6.8 %
//   bare window with a still page (composited)                    0.1 %  265 MiB
//   bundled editor, composited: 0.2 %, 286-289 MiB; not composited 197 MiB
// On the same machine under heavy load (the compositor starved, so absolute
// figures are lower), each choice alone on the waiting page:
//   motion stepped at 4-5 fps, composited                    30-32 %  296-299 MiB
//   motion stepped at 4-5 fps, not composited                 7-8 %    205 MiB
//   a step a second in the elapsed clock's frame, not comp.   2.7-3.4 %
//   no motion at all (reduced motion), not composited         2.6-2.7 % (the polls)
// Once composited, a page is composed whole at the display's rate while
// anything on it animates, stepped or not; drawn directly, only what changed
// is painted. Switching the policy back when the window navigates to the
// editor brings compositing back (its PSS equals a composited start). The
// editor keeps it: canvases, WebGL and video need it and a GPU makes it
// cheap; an idle editor costs the same either way. WebKit's own policy is
// ALWAYS, or NEVER when the user set WEBKIT_DISABLE_COMPOSITING_MODE=1, which
// the editor thus still honours.
void load_page(WebKitWebView* view, const std::string& url) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    const auto webkits_own = own_policy(view, settings);
    webkit_settings_set_hardware_acceleration_policy(
        settings, may_composite(url, engine_prefix(view)) ? webkits_own : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    note_shell_load(view, url);
    webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace vondrel
