#include "shell/main_thread.hpp"

#include <glib.h>

#include <thread>

namespace vondrel {

namespace {

std::thread::id main_thread_id;

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> fn) {
    if (on_main_thread()) {
        fn();
        return;
    }
    // An idle-priority source would wait behind redraws; default priority
    // keeps posted work prompt, and equal priorities dispatch in order.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_posted, new std::function<void()>(std::move(fn)), free_posted);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace vondrel
