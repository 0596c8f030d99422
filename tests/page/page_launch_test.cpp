// Headlines, notes and figures of a launch: a normal one with nothing to
// install, and the kinds of setup the shell reports.
#include "page_fixture.hpp"

namespace page_test {
namespace {

// Plays launches with made-up progress answers and compares the headline, note, figures and detail
// line with the exact texts expected. The first test keeps one page and walks it through the check
// and engine steps, changing times by a millisecond around the limits where a text appears. The
// table test loads a new page per row, so no row inherits anything from the one before.
TEST_F(PageTest, NormalLaunchWithNothingToInstall) {
  load("T.hold.startup_progress = true;");
  EXPECT_EQ(text("status"), "Starting…");

  json p = progress();
  p["step"] = "check";
  p["elapsed_ms"] = 400;
  p["step_ms"] = 400;
  p["detail"] = "Checked 3 packages in 0.50ms";
  // The hold is lifted before the release; otherwise the polls behind the later show() calls would
  // be held as well and nothing new would be drawn.
  js("__test.hold = {}; __test.release('startup_progress', " + ok(p) + ")");
  EXPECT_EQ(text("status"), "Checking the audio engine…");
  EXPECT_EQ(text("note"), "");
  EXPECT_EQ(text("stats"), "");
  EXPECT_EQ(text("detail"), "Checked 3 packages in 0.50ms");

  p["elapsed_ms"] = 3000;
  show(p);
  EXPECT_EQ(text("stats"), "") << "the elapsed time shows only past 3 s";
  p["elapsed_ms"] = 3001;
  show(p);
  EXPECT_EQ(text("stats"), "0:03 elapsed");

  p = progress();
  p["step"] = "engine";
  p["elapsed_ms"] = 3500;
  p["step_ms"] = 500;
  p["took_ms"] = {{"check", 3000}};
  show(p);
  EXPECT_EQ(text("status"), "Starting…");
  EXPECT_EQ(text("note"), "");
  EXPECT_EQ(text("detail"), "");

  p["step_ms"] = 8000;
  p["elapsed_ms"] = 11000;
  show(p);
  EXPECT_EQ(text("note"), "");
  // One millisecond past 8 s brings the note; exactly 8,000 ms above did not. Times are cut to
  // whole seconds, so 11,001 ms reads 0:11.
  p["step_ms"] = 8001;
  p["elapsed_ms"] = 11001;
  show(p);
  EXPECT_EQ(text("note"), "Still starting, hang on…");
  EXPECT_EQ(text("stats"), "0:11 elapsed");

  EXPECT_FALSE(shown("steps"));
  EXPECT_TRUE(shown("progress"));
  EXPECT_EQ(js("document.getElementById('bar').classList.contains('sliding')"), true);
}

// setup is JSON because it has three states: null for nothing to install, false for an update and
// true for a first setup. With null the gpu flag changes nothing.
struct HeadlineCase {
  const char* name;
  json setup;
  bool gpu;
  const char* step;
  long long elapsed_ms;
  const char* status;
  const char* note;
  bool steps;
  const char* stats;
};

TEST_F(PageTest, HeadlineFollowsTheKindOfSetup) {
  const HeadlineCase cases[] = {
      {"no setup, gpu flag ignored", nullptr, true, "check", 1000, "Checking the audio engine…", "", false, ""},
      {"update", false, false, "install", 1000, "Updating the audio engine",
       "This version needs some new parts; only those are downloaded.", true, "0:01 elapsed"},
      {"graphics card", false, true, "install", 750'000, "Setting up graphics card support",
       "A one-time download of about 2 GB. On a slower connection it can take a while; it keeps going as long as the numbers below move.",
       true, "12:30 elapsed"},
      {"first setup wins over the gpu flag", true, true, "install", 7'500, "Setting up the audio engine",
       "Only the first launch does this.", true, "0:07 elapsed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    json p = progress();
    p["setup"] = c.setup;
    p["gpu"] = c.gpu;
    p["step"] = c.step;
    p["elapsed_ms"] = c.elapsed_ms;
    // With a setup the elapsed time shows even at 1,000 ms, while the row without one stays blank.
    // 750,000 ms reads 12:30, and 7,500 ms is cut to 0:07.
    show(p);
    EXPECT_EQ(text("status"), c.status);
    EXPECT_EQ(text("note"), c.note);
    EXPECT_EQ(shown("steps"), c.steps);
    EXPECT_EQ(text("stats"), c.stats);
  }
}

TEST_F(PageTest, EngineStepAfterSetupSaysTheFirstStartTakesLonger) {
  load();
  json p = progress();
  p["setup"] = false;
  p["step"] = "engine";
  // The detail is left empty so that the page fills the line with its own sentence.
  p["detail"] = "";
  show(p);
  EXPECT_EQ(text("detail"), "The first start after setup takes a little longer.");
}

}  // namespace
}  // namespace page_test
