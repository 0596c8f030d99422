#include "shell/render_settings.hpp"

#include "shell/render_policy.hpp"

namespace vondrel {

namespace {

constexpr const char* kOwnPolicyKey = "vondrel-webkit-policy";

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
    if (should_disable_dmabuf_renderer("/", e)) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
}

// Why the embedded pages are drawn without compositing and the editor with
// WebKit's own policy (measured on a 2-core machine under Xvfb with software
// GL, WebKitGTK 2.50.6, CPU of shell + web + network process + Xvfb over 10 s
// once the window had settled, interleaved runs; bench/RESULTS.md has the
// suite's figures):
//   setup page waiting, smooth 60 fps spinner and bar, composited   28.6 %  304 MiB
//   the same page with motion stepped at 4-5 fps, composited        29.7-31.8 %  296-299 MiB
//   motion stepped at 4-5 fps, not composited                        6.7-8.0 %  205 MiB
//   one step a second in the clock's frame, not composited           2.7-3.4 %  205 MiB
//   no motion at all (reduced motion), not composited                2.6-2.7 %  205 MiB
//   figures changing every poll: composited 28.9 %, now              7.7-8.2 %
//   bundled editor: composited 0.3 % 286 MiB; not composited 0.1 % 197 MiB;
//   after the setup page's switch back at navigation 0.4 % 286 MiB
// Once composited, a page is redrawn and composed whole at the display's rate
// for as long as anything animates, stepped or not; drawn directly, only what
// changed is painted. The editor keeps compositing: canvases, WebGL and video
// need it and a GPU makes it cheap; an idle editor costs nothing either way.
void load_page(WebKitWebView* view, const std::string& url) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    const auto webkits_own = own_policy(view, settings);
    webkit_settings_set_hardware_acceleration_policy(
        settings, may_composite(url) ? webkits_own : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace vondrel
