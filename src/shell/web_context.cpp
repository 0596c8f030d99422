#include "shell/web_context.hpp"

#include "shell/web_data_cleanup.hpp"

namespace vondrel {

WebKitWebContext* create_web_context(const ShellPlaces& places) {
    if (places.data_dir.empty()) {
        WebKitWebsiteDataManager* ephemeral = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(ephemeral);
        g_object_unref(ephemeral);
        return context;
    }
    const auto& data = places.web_data;
    const auto& cache = places.web_cache;
    // Before WebKit's processes open anything there. The editor's origin is
    // the one the start-up will give the engine again.
    forget_old_web_data(places.data_dir);
    forget_stale_editor_data(data, places.editor_port_to_keep ? places.editor_port_to_keep() : std::nullopt);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Cookies are kept only when told where.
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

}  // namespace vondrel
