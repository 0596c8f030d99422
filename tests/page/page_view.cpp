/*
 * Drives one GTK window with a WebKit view and makes its asynchronous calls look blocking to a
 * test. Loading injects the fake bridge and the test's setup, then fetches the page through a
 * scheme handler that reads it from the source tree. Loads, evaluations and snapshots hand WebKit
 * a struct on the caller's stack and spin the main loop until a callback fills it. Virtual time
 * moves by evaluating scripts, so a load must come first; keys, copying and resizing let real time
 * pass. Window and GTK settings carry over from test to test.
 */
#include "page_view.hpp"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace page_test {
namespace {

constexpr const char* kPageUri = "vondrel://localhost/index.html";
// Only guards against a hung web process; no test depends on it.
constexpr guint kHangGuardMs = 30000;

// An unreadable file fails the current test but does not stop it; the caller goes on with an empty
// string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "can't read " << path;
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the main loop until `done` holds; fails the test if that takes hours
// in web-process time (a crashed or hung web view).
void run_until(const std::function<bool()>& done, const char* what) {
  bool hung = false;
  // Besides setting the flag, this timer wakes the loop below, whose blocking iteration could
  // otherwise sleep forever when no event comes.
  guint guard = g_timeout_add(kHangGuardMs, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &hung);
  while (!done() && !hung) g_main_context_iteration(nullptr, TRUE);
  // A guard that fired has already removed itself. One that did not must be removed, since it
  // points at the local `hung` and would later write into a stack frame that is gone.
  if (hung) ADD_FAILURE() << "the web view did not answer: " << what;
  else g_source_remove(guard);
}

// Serves the page from the source tree under vondrel://localhost/, the
// address the shell serves it from.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  // The page itself is the only thing served; any other path ends in a not-found error.
  if (path != "/index.html") {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string html = read_file(std::string(VONDREL_SOURCE_DIR) + "/src/bootstrap/page/index.html");
  // The stream gets its own copy of the bytes, released with g_free, because WebKit may still read
  // from it after `html` has gone out of scope.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(html.data(), html.size()),
                                                             static_cast<gssize>(html.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(html.size()), "text/html");
  // Gives up only this function's reference; the request holds its own for as long as it reads.
  g_object_unref(stream);
}

}  // namespace

PageView& PageView::get() {
  static PageView* view = new PageView();  // lives as long as the test run
  return *view;
}

PageView::PageView() {
  bridge_js_ = read_file(std::string(VONDREL_PAGE_TEST_DIR) + "/fake_bridge.js");
  WebKitWebContext* context = webkit_web_context_get_default();
  // The scheme belongs to the context and is registered once, which holds because get() constructs
  // a single view. It has to be in place before the first load.
  webkit_web_context_register_uri_scheme(context, "vondrel", serve_page, nullptr, nullptr);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 880, 720);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(on_resource), this);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  // Key events are sent to the window, which passes them on to its focused widget, so the web view
  // needs the focus for press_key to reach the page.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// The untyped pointers let the header declare this handler without including WebKit; the cast back
// relies on `this` having been passed at connect time.
void PageView::on_resource(WebKitWebView*, void* resource, void*, void* self) {
  const char* uri = webkit_web_resource_get_uri(WEBKIT_WEB_RESOURCE(resource));
  static_cast<PageView*>(self)->requests_.emplace_back(uri ? uri : "");
}

void PageView::load(const std::string& setup) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  // The content manager keeps its scripts from one load to the next, so without this the setups of
  // earlier tests would run again.
  webkit_user_content_manager_remove_all_scripts(content);
  // The bridge comes first because the setup works on the `window.__test` it creates. The setup
  // gets a function of its own, so its names stay out of the page's globals, and the line break
  // after it keeps a trailing line comment from swallowing the closing brace.
  const std::string source = bridge_js_ + "\n(() => {\n\"use strict\";\nconst T = window.__test;\n" + setup + "\n})();\n";
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // Cleared before the load starts, so the page's own address is the first entry.
  requests_.clear();
  struct Loading {
    bool finished = false;
    std::string failure;
  } loading;
  gulong changed = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // WebKit reports a load as finished after a failure too, so this one event ends the wait in
    // both cases and `failure` tells them apart.
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Loading*>(data)->finished = true;
  }), &loading);
  gulong failed = g_signal_connect(view_, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) -> gboolean {
    static_cast<Loading*>(data)->failure = std::string(uri) + ": " + error->message;
    return FALSE;
  }), &loading);
  webkit_web_view_load_uri(view_, kPageUri);
  run_until([&] { return loading.finished; }, "page load");
  // Both handlers point at the local `loading`, so they must be gone before this method returns.
  g_signal_handler_disconnect(view_, changed);
  g_signal_handler_disconnect(view_, failed);
  EXPECT_EQ(loading.failure, "");
  // The script of the fake bridge must have run before the page's own.
  EXPECT_EQ(eval("typeof window.__test"), "object");
}

nlohmann::json PageView::eval(const std::string& script) {
  // dump() turns the script into a quoted string literal, and the indirect eval runs it in global
  // scope, where the page's functions are in reach. The script 1 + 1 comes back as the text 2 and
  // is parsed to the number. JSON has no undefined, so that becomes null; a function as the result
  // has no JSON form and ends in the "not JSON" failure.
  const std::string wrapped = "(() => { const v = (0, eval)(" + nlohmann::json(script).dump() +
                              "); return v === undefined ? 'null' : JSON.stringify(v); })()";
  struct Answer {
    bool done = false;
    std::string json;
    std::string error;
  } answer;
  // The callback runs on the main loop while run_until spins it, and reaches `answer` through the
  // data pointer because a C callback can't capture.
  webkit_web_view_evaluate_javascript(view_, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
    [](GObject* source, GAsyncResult* result, gpointer data) {
      auto* a = static_cast<Answer*>(data);
      GError* error = nullptr;
      JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
      if (value) {
        char* text = jsc_value_to_string(value);
        a->json = text ? text : "null";
        g_free(text);
        g_object_unref(value);
      } else {
        a->error = error ? error->message : "unknown failure";
        if (error) g_error_free(error);
      }
      a->done = true;
    }, &answer);
  run_until([&] { return answer.done; }, script.c_str());
  if (!answer.error.empty()) {
    ADD_FAILURE() << "script failed: " << answer.error << "\n  script: " << script;
    return nullptr;
  }
  // Parses without exceptions, so bad text arrives as a discarded value and turns into a test
  // failure.
  auto parsed = nlohmann::json::parse(answer.json, nullptr, false);
  if (parsed.is_discarded()) {
    ADD_FAILURE() << "not JSON: " << answer.json;
    return nullptr;
  }
  return parsed;
}

void PageView::advance(int ms) {
  eval("__test.target = __test.now + " + std::to_string(ms));
  // Each evaluation ends with the page's promise jobs run to completion, so
  // answers land and new timers are set before the next one is looked at.
  for (int guard = 0; guard < 100000; ++guard) {
    // One step per evaluation. Anything but true ends the loop, including the null of an
    // evaluation that failed.
    if (eval("__test.step()") != true) return;
  }
  // Reached after 100,000 steps, for instance when a timer sets itself again with no delay and
  // virtual time never gets to the target.
  ADD_FAILURE() << "timers keep falling due within " << ms << " ms";
}

void PageView::pump(int ms) {
  bool over = false;
  // The timer also bounds the wait: it wakes the blocking iteration below even if nothing else
  // happens.
  g_timeout_add(static_cast<guint>(ms), [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &over);
  while (!over) g_main_context_iteration(nullptr, TRUE);
}

void PageView::press_key(unsigned keyval, unsigned modifiers) {
  // Delivered through GTK's own event path, as a key from the X server would be.
  GdkWindow* target = gtk_widget_get_window(window_);
  GdkDisplay* display = gdk_window_get_display(target);
  GdkKeymapKey* keys = nullptr;
  gint n_keys = 0;
  // Looks up the physical key that produces this symbol. The assertion leaves the method when
  // there is none, so keys[0] below exists.
  ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n_keys));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference on the window, so the event has to hold one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = modifiers;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
  // The web process handles keys asynchronously and needs some real time before a test looks at
  // the effect.
  pump(100);
}

void PageView::screenshot(const std::string& path) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
  } shot;
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
    [](GObject* source, GAsyncResult* result, gpointer data) {
      auto* s = static_cast<Shot*>(data);
      GError* error = nullptr;
      s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
      if (error) {
        s->error = error->message;
        g_error_free(error);
      }
      s->done = true;
    }, &shot);
  run_until([&] { return shot.done; }, "snapshot");
  // Leaves before the null surface is used and reports WebKit's message.
  ASSERT_NE(shot.surface, nullptr) << shot.error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  EXPECT_EQ(cairo_surface_write_to_png(shot.surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
  cairo_surface_destroy(shot.surface);
}

std::string PageView::copy_selection() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // Emptied first, so that a copy which does nothing answers an empty string and not what an
  // earlier one left behind.
  gtk_clipboard_set_text(clipboard, "", 0);
  webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
  // The copy command returns at once and the web process fills the clipboard later.
  pump(300);
  char* text = gtk_clipboard_wait_for_text(clipboard);
  std::string copied = text ? text : "";
  g_free(text);
  return copied;
}

void PageView::resize(int width, int height) {
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  // The window system applies the new size later, and the page must then lay itself out again.
  pump(300);
}

void PageView::set_reduced_motion(bool reduce) {
  // WebKit derives prefers-reduced-motion from this setting, with the sense reversed: animations
  // off means reduce. It applies to the whole process and stays until set back.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", reduce ? FALSE : TRUE, nullptr);
}

void PageView::set_high_contrast(bool high) {
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", high ? "HighContrast" : "Adwaita", nullptr);
  // Gives the theme change time to reach the page; set_reduced_motion has no such wait.
  pump(100);
}

}  // namespace page_test
