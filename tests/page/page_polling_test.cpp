// The startup_progress poll: at once, then 250 ms after each answer, never two
// calls at a time, failures logged and retried, stopped only by an error.
#include "page_fixture.hpp"

namespace page_test {
namespace {

// Steps the page's clock and checks when startup_progress is called, how often, and what a held,
// failed or unusable answer does to the rhythm. Loading makes the first call at 0 ms, and later
// calls are read from the recorded list with their times. Answers come either from a list set up
// before the load or from a held call that the test releases itself.
json checking() {
  json p = progress();
  p["step"] = "check";
  return p;
}

TEST_F(PageTest, PollsAtOnceThenQuarterSecondAfterEachAnswer) {
  load();
  page.advance(249);
  EXPECT_EQ(calls("startup_progress"), 1);
  page.advance(1);
  EXPECT_EQ(calls("startup_progress"), 2);
  page.advance(1000);
  // 249 + 1 + 1,000 ms have passed, which gives the call at 0 and five more, 250 ms apart.
  EXPECT_EQ(js("__test.calls.filter(c => c.cmd === 'startup_progress').map(c => c.at)"),
            json::parse("[0,250,500,750,1000,1250]"));
}

TEST_F(PageTest, WaitsForASlowAnswerBeforeTheNextCall) {
  load("T.hold.startup_progress = true;");
  page.advance(3000);
  EXPECT_EQ(calls("startup_progress"), 1);

  js("__test.hold = {}; __test.release('startup_progress', " + ok(checking()) + ")");
  EXPECT_EQ(text("status"), "Checking the audio engine…");
  page.advance(249);
  EXPECT_EQ(calls("startup_progress"), 1);
  page.advance(1);
  // The held answer came at 3,000 ms, so the next call is due at 3,250: the pause counts from the
  // answer, not from the call.
  EXPECT_EQ(js("__test.calls.filter(c => c.cmd === 'startup_progress').map(c => c.at)"), json::parse("[0,3250]"));
}

TEST_F(PageTest, FailedCallIsLoggedAndRetried) {
  // The answers are used in order, one per poll at 0, 250 and 500 ms; the headline changes only
  // with the third.
  load("T.progress = [" + fail("bridge down") + ", " + fail("still down") + ", " + ok(checking()) + "];");
  EXPECT_EQ(text("status"), "Starting…");
  page.advance(250);
  EXPECT_EQ(text("status"), "Starting…");
  page.advance(250);
  EXPECT_EQ(text("status"), "Checking the audio engine…");
  EXPECT_EQ(js("__test.logs.filter(l => l.startsWith('error: startup_progress failed'))"),
            json::parse(R"(["error: startup_progress failed: bridge down","error: startup_progress failed: still down"])"));
  page.advance(250);
  EXPECT_EQ(calls("startup_progress"), 4);
}

TEST_F(PageTest, AnswerThatCannotBeDrawnIsLoggedAndPollingGoesOn) {
  // A null value is a successful call with nothing to draw, so it is logged as a drawing failure
  // and not as a failed call.
  load("T.progress = [" + ok(nullptr) + ", " + ok(checking()) + "];");
  EXPECT_EQ(js("__test.logs.some(l => l.startsWith('error: drawing the progress failed'))"), true);
  page.advance(250);
  EXPECT_EQ(text("status"), "Checking the audio engine…");
}

TEST_F(PageTest, StopsPollingOnlyWhenTheAnswerCarriesAnError) {
  json failed = checking();
  failed["error"] = "The audio engine didn't start in time.";
  load("T.progress = [" + ok(checking()) + ", " + ok(checking()) + ", " + ok(failed) + "];");
  page.advance(500);
  EXPECT_EQ(calls("startup_progress"), 3);
  page.advance(5000);
  EXPECT_EQ(calls("startup_progress"), 3);
  // No timer is left waiting, so polling ended by not scheduling another call.
  EXPECT_EQ(js("__test.timers.length"), 0);
}

}  // namespace
}  // namespace page_test
