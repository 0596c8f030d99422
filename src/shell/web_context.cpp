#include "shell/web_context.hpp"

#include "app/engine_port_file.hpp"
#include "app/paths.hpp"
#include "shell/web_data_cleanup.hpp"

namespace vondrel {

WebKitWebContext* create_web_context(const std::filesystem::path& data_dir) {
    if (data_dir.empty()) {
        WebKitWebsiteDataManager* ephemeral = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(ephemeral);
        g_object_unref(ephemeral);
        return context;
    }
    const auto data = web_data_dir(data_dir);
    const auto cache = web_cache_dir(data_dir);
    // Before WebKit's processes open anything there. The editor's origin is
    // the one the start-up will give the engine again (kept_engine_port).
    forget_old_web_data(data_dir);
    forget_stale_editor_data(data, kept_engine_port(data_dir));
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
