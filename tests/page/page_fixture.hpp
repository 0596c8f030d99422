#pragma once
// The fixture of the setup-page tests: a freshly loaded page per test and
// small readers of its DOM.

#include "page_view.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace page_test {

using nlohmann::json;

// The progress object of a start-up that has not begun yet.
inline json progress() {
  return {{"detail", ""}, {"downloads", json::array()}, {"elapsed_ms", 0}, {"error", nullptr},
          {"gpu", false}, {"hint", nullptr}, {"low_space", nullptr}, {"python", nullptr}, {"received", 0},
          {"setup", nullptr}, {"step", ""}, {"step_ms", 0}, {"took_ms", json::object()}};
}

inline json download(const std::string& name, long long bytes, bool done = false) {
  return {{"bytes", bytes}, {"done", done}, {"name", name}};
}

// A command answer for window.__test: success with a value, or a failure text.
inline std::string ok(const json& value) { return json{{"value", value}}.dump(); }
inline std::string fail(const std::string& text) { return json{{"fail", text}}.dump(); }

class PageTest : public ::testing::Test {
protected:
  PageView& page = PageView::get();

  void load(const std::string& setup = {}) { page.load(setup); }
  json js(const std::string& script) { return page.eval(script); }

  std::string text(const std::string& id) {
    json v = js("document.getElementById(" + json(id).dump() + ").textContent");
    return v.is_string() ? v.get<std::string>() : "<no #" + id + ">";
  }
  // Whether the element takes part in the layout (it and its ancestors shown).
  bool shown(const std::string& id) {
    return js("(e => !!e && e.getClientRects().length > 0)(document.getElementById(" + json(id).dump() + "))") == true;
  }
  std::string attr(const std::string& selector, const std::string& name) {
    json v = js("document.querySelector(" + json(selector).dump() + ").getAttribute(" + json(name).dump() + ")");
    return v.is_string() ? v.get<std::string>() : "<none>";
  }
  int calls(const std::string& command) { return js("__test.count(" + json(command).dump() + ")").get<int>(); }

  // Every later startup_progress call answers `p`.
  void answer_progress(const json& p) { js("__test.progress = [" + ok(p) + "]"); }
  // Answers the next poll with `p` and lets it be drawn.
  void show(const json& p) {
    answer_progress(p);
    page.advance(250);
  }
};

}  // namespace page_test
