/*
 * Ties a Watch to the web view it serves: the termination handler builds a PageCrash from it, then
 * hands that to the owner's report or, without one, reloads the page. The view's object data owns
 * the Watch, so the handler's raw pointer lasts as long as the view does.
 */
#include "shell/page_recovery.hpp"

#include "shell/render_policy.hpp"
#include "shell/render_settings.hpp"

namespace vondrel {

namespace {

constexpr const char* kStateKey = "shell-page-recovery";

struct Watch {
    std::string label;
    CrashReport report;
    ReloadBudget budget;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "it exceeded its memory limit";
        default:
            return "it crashed";
    }
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Watch*>(data);
    // A process ended through WebKit's API was stopped on purpose: it is not reported and takes
    // nothing from the budget.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* uri = webkit_web_view_get_uri(view);
    PageCrash crash{w->label, uri ? uri : "", reason_text(reason), w->budget.take(ReloadBudget::Clock::now())};
    if (w->report) return w->report(std::move(crash));
    if (crash.reload_allowed && !crash.url.empty()) load_page(view, crash.url);
}

}  // namespace

void watch_web_process(WebKitWebView* view, std::string label, CrashReport report) {
    auto* w = new Watch{std::move(label), std::move(report), ReloadBudget{}};
    g_object_set_data_full(G_OBJECT(view), kStateKey, w, [](gpointer p) { delete static_cast<Watch*>(p); });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), w);
}

}  // namespace vondrel
