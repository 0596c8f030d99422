#pragma once
// A real GTK window with a WebKit web view showing the setup page, with the
// scripted command bridge and virtual clock of fake_bridge.js injected.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace page_test {

class PageView {
public:
  // The one window of the test run; created on first use.
  static PageView& get();

  // Loads the page afresh. `setup` runs at document start right after the fake
  // bridge, before the page's script: it sets answers on window.__test.
  void load(const std::string& setup = {});

  // Evaluates a script in the page and answers its completion value as JSON.
  // A script that throws fails the current test and answers null.
  nlohmann::json eval(const std::string& script);

  // Advances the page's virtual clock, running every timer that falls due in
  // order and letting promise jobs settle between them.
  void advance(int ms);

  // Lets real time pass with the main loop running (animations, snapshots).
  void pump(int ms);

  // Sends a key press and release to the focused web view.
  void press_key(unsigned keyval, unsigned modifiers = 0);

  // Saves what the window shows as a PNG file.
  void screenshot(const std::string& path);

  // Every address the page asked to load since the last load().
  const std::vector<std::string>& requests() const { return requests_; }

  // Copies the page's selection as the user would (Ctrl+C) and answers what
  // the clipboard then holds.
  std::string copy_selection();

  void resize(int width, int height);
  void set_reduced_motion(bool reduce);
  // Switches GTK's theme between its HighContrast theme and the default one,
  // as the desktop's high-contrast switch does; WebKit reports the former to
  // pages as prefers-contrast: more.
  void set_high_contrast(bool high);

private:
  PageView();
  static void on_resource(WebKitWebView*, void* resource, void* request, void* self);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string bridge_js_;
  std::vector<std::string> requests_;
};

}  // namespace page_test
