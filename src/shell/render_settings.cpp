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

void load_page(WebKitWebView* view, const std::string& url) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    const auto webkits_own = own_policy(view, settings);
    webkit_settings_set_hardware_acceleration_policy(
        settings, may_composite(url) ? webkits_own : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace vondrel
