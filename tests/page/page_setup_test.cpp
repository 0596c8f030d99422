// First setup: the step list with its marks and figures, the download bar and
// line, the speed and the time left.
#include "page_fixture.hpp"

namespace page_test {
namespace {

// Follows a first setup from check to engine and tests the arithmetic behind its figures: sizes,
// percentages, speed and time left. The byte counter in an answer includes the Python download, so
// tests add Python's size to it and expect the page to take it off again. Sizes are shown in
// decimal megabytes and times are cut to whole seconds. The speed tests depend on the order and
// spacing of polls, since each answer drawn in the download step is one sample on the page's
// clock.
constexpr long long kPython = 33'554'432;  // 32.0 MiB

json python_download(bool done) {
  return download("cpython-3.12.12-linux-x86_64-gnu (download)", kPython, done);
}

json five_downloads() {
  return {download("torch", 887'095'296), download("numpy", 16'567'500), download("scipy", 40'000'000),
          download("librosa", 2'000'000), download("soundfile", 1'500'000)};
}

// For each list item: its step, its state and its meta text.
json step_list(PageTest& t, PageView& page) {
  (void)t;
  // The first match decides the state, so a hidden item is reported as hidden whatever its classes
  // say. The rows keep the page's order and are compared as a whole, which also catches a missing
  // or extra step.
  return page.eval(
      "[...document.querySelectorAll('#steps li')].map(li => [li.dataset.step,"
      " li.hidden ? 'hidden' : li.classList.contains('done') ? 'done' : li.classList.contains('active') ? 'active' : 'waiting',"
      " li.querySelector('.meta').textContent])");
}

TEST_F(PageTest, FirstSetupWalksThroughTheSteps) {
  load();
  json p = progress();
  p["setup"] = true;
  p["step"] = "check";
  show(p);
  EXPECT_TRUE(shown("steps"));
  // No Python download is announced yet, so its item is hidden. The check step has no item of its
  // own, which is why nothing is active.
  EXPECT_EQ(step_list(*this, page), json::parse(R"([["python","hidden",""],["download","waiting",""],
      ["install","waiting",""],["engine","waiting",""]])"));

  p["step"] = "python";
  p["python"] = python_download(false);
  p["elapsed_ms"] = 1500;
  p["step_ms"] = 1200;
  p["took_ms"] = {{"check", 300}};
  p["received"] = 12'000'000;
  show(p);
  EXPECT_EQ(text("status"), "Setting up the audio engine");
  EXPECT_EQ(text("note"), "Only the first launch does this.");
  // 33,554,432 bytes read 34 MB, and 1,200 ms read 0:01. The 12 MB received so far appear nowhere,
  // and the bar only slides.
  EXPECT_EQ(step_list(*this, page), json::parse(R"([["python","active","34 MB · 0:01"],["download","waiting",""],
      ["install","waiting",""],["engine","waiting",""]])"));
  EXPECT_EQ(text("stats"), "Downloading 34 MB · 0:01 elapsed");
  EXPECT_EQ(js("document.getElementById('bar').classList.contains('sliding')"), true);

  p["step"] = "download";
  p["python"] = python_download(true);
  p["downloads"] = five_downloads();
  p["elapsed_ms"] = 6000;
  p["step_ms"] = 2000;
  p["took_ms"] = {{"check", 300}, {"python", 4200}};
  p["received"] = kPython + 20'000'000;
  show(p);
  // The note includes Python: 947.2 + 33.6 MB gives 981. The step and the stats line leave it out
  // and show 20 of 947 MB.
  EXPECT_EQ(text("note"), "Only the first launch does this: about 981 MB to download.");
  EXPECT_EQ(step_list(*this, page), json::parse(R"([["python","done","34 MB · 0:04"],["download","active","20 MB / 947 MB · 0:02"],
      ["install","waiting",""],["engine","waiting",""]])"));
  EXPECT_EQ(text("stats"), "20 MB of 947 MB · 0 of 5 downloads · 0:06 elapsed");
  // Largest first, not in the order announced: scipy comes before numpy. Three are named, the
  // other two are only counted, and 16.6 MB rounds to 17.
  EXPECT_EQ(text("detail"), "Waiting on torch (887 MB), scipy (40 MB), numpy (17 MB) and 2 more");
  EXPECT_EQ(attr("#steps li.active", "aria-current"), "step");

  p["step"] = "install";
  p["downloads"] = five_downloads();
  // By reference, so that the flags change inside p; a copy would leave the downloads unfinished.
  for (auto& d : p["downloads"]) d["done"] = true;
  p["elapsed_ms"] = 75'000;
  p["step_ms"] = 3000;
  p["took_ms"] = {{"check", 300}, {"python", 4200}, {"download", 65'000}};
  p["detail"] = "Prepared 57 packages in 1m 02s";
  show(p);
  EXPECT_EQ(step_list(*this, page), json::parse(R"([["python","done","34 MB · 0:04"],["download","done","947 MB · 1:05"],
      ["install","active","0:03"],["engine","waiting",""]])"));
  EXPECT_EQ(text("stats"), "1:15 elapsed");
  EXPECT_EQ(text("detail"), "Prepared 57 packages in 1m 02s");
  EXPECT_EQ(js("document.getElementById('bar').classList.contains('sliding')"), true);

  p["step"] = "engine";
  p["elapsed_ms"] = 80'000;
  p["step_ms"] = 1000;
  p["took_ms"]["install"] = 4000;
  p["detail"] = "";
  show(p);
  EXPECT_EQ(step_list(*this, page), json::parse(R"([["python","done","34 MB · 0:04"],["download","done","947 MB · 1:05"],
      ["install","done","0:04"],["engine","active","0:01"]])"));
  EXPECT_EQ(text("detail"), "The first start after setup takes a little longer.");
  // The answer still lists the downloads, so the note keeps its total although nothing is being
  // fetched any more.
  EXPECT_EQ(text("note"), "Only the first launch does this: about 981 MB to download.");
}

// received may be negative, for a counter below Python's size. The flags in done follow the order
// torch, scipy, numpy. bar_percent is the width drawn, which can be more than the true share.
struct GotCase {
  const char* name;
  long long received;  // beyond the Python download
  std::vector<bool> done;
  const char* stats;
  double bar_percent;
  const char* detail;
};

// The counter is capped at 99 % of the total, then raised to the bytes of finished downloads if
// those are more. So 2,000 MB received shows 990 of 1,000, 50 MB with torch done shows 600, and
// with everything done the full 1,000 is reached. A counter below Python's size shows 0, and the
// bar is never drawn narrower than 2 %.
TEST_F(PageTest, DownloadedFigureStaysBetweenFinishedBytesAndNinetyNinePercent) {
  // 600 + 300 + 100 MB, after a 30 MB Python download.
  const GotCase cases[] = {
      {"more received than announced", 2'000'000'000, {false, false, false},
       "990 MB of 1,000 MB · 0 of 3 downloads", 99, "Waiting on torch (600 MB), scipy (300 MB), numpy (100 MB)"},
      {"finished bytes beat a low counter", 50'000'000, {true, false, false},
       "600 MB of 1,000 MB · 1 of 3 downloads", 60, "Waiting on scipy (300 MB), numpy (100 MB)"},
      {"counter above finished bytes", 700'000'000, {true, false, false},
       "700 MB of 1,000 MB · 1 of 3 downloads", 70, "Waiting on scipy (300 MB), numpy (100 MB)"},
      {"a sliver is drawn at 2 %", 1'000'000, {false, false, false},
       "1 MB of 1,000 MB · 0 of 3 downloads", 2, "Waiting on torch (600 MB), scipy (300 MB), numpy (100 MB)"},
      {"counter below the Python download", -20'000'000, {false, false, false},
       "0 MB of 1,000 MB · 0 of 3 downloads", 2, "Waiting on torch (600 MB), scipy (300 MB), numpy (100 MB)"},
      {"all finished: the finished bytes", 2'000'000'000, {true, true, true},
       "1,000 MB of 1,000 MB · 3 of 3 downloads", 100, "Finishing the smaller downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    json p = progress();
    p["setup"] = true;
    p["step"] = "download";
    p["python"] = download("cpython", 30'000'000, true);
    p["downloads"] = {download("torch", 600'000'000, c.done[0]), download("scipy", 300'000'000, c.done[1]),
                      download("numpy", 100'000'000, c.done[2])};
    p["received"] = 30'000'000 + c.received;
    p["elapsed_ms"] = 2000;
    show(p);
    EXPECT_EQ(text("stats"), std::string(c.stats) + " · 0:02 elapsed");
    // parseFloat drops the percent sign. The value for screen readers below must match the drawn
    // width, including the 2 % minimum.
    EXPECT_DOUBLE_EQ(js("parseFloat(document.getElementById('bar').style.width)").get<double>(), c.bar_percent);
    EXPECT_EQ(attr("#progress", "aria-valuenow"), std::to_string(static_cast<int>(c.bar_percent)));
    EXPECT_EQ(js("document.getElementById('bar').classList.contains('sliding')"), false);
    EXPECT_EQ(text("detail"), c.detail);
  }
}

TEST_F(PageTest, SingleDownloadLeavesOutTheCountAndAZeroByteDownloadShowsZeroMegabytes) {
  load();
  json p = progress();
  p["setup"] = false;
  p["step"] = "download";
  p["downloads"] = {download("torch", 846'000'000)};
  p["received"] = 100'000'000;
  show(p);
  EXPECT_EQ(text("stats"), "100 MB of 846 MB · 0:00 elapsed");
  EXPECT_EQ(text("detail"), "Waiting on torch (846 MB)");

  // A size of 0 still counts as a download to wait for: it is listed last, as 0 MB.
  p["downloads"] = {download("torch", 846'000'000), download("nvidia-cudnn", 0)};
  show(p);
  EXPECT_EQ(text("detail"), "Waiting on torch (846 MB), nvidia-cudnn (0 MB)");
}

// Polls every 250 ms with the given byte counter; answers the stats line.
class SpeedTest : public PageTest {
protected:
  json p = progress();
  long long received = 0;

  // elapsed_ms stays at 10,000 in these tests, so the lines end in 0:10 and the speed must come
  // from the page's own clock.
  void SetUp() override {
    load();
    p["setup"] = true;
    p["step"] = "download";
    p["elapsed_ms"] = 10'000;
    p["python"] = python_download(true);
    p["downloads"] = {download("torch", 900'000'000), download("numpy", 100'000'000)};
  }
  // Each call is one poll, 250 ms after the one before. gained is added to a running total, so
  // callers pass steps and not totals.
  std::string poll_with(long long gained) {
    received += gained;
    p["received"] = kPython + received;
    show(p);
    return text("stats");
  }
};

TEST_F(SpeedTest, AppearsAfterOneAndAHalfSecondsAndFollowsTheLastFiveSeconds) {
  EXPECT_EQ(poll_with(0), "0 MB of 1,000 MB · 0 of 2 downloads · 0:10 elapsed");
  for (int i = 0; i < 5; ++i) poll_with(1'000'000);
  EXPECT_EQ(poll_with(1'000'000), "6 MB of 1,000 MB · 0 of 2 downloads · 0:10 elapsed")
      << "samples span exactly 1.5 s: no speed yet";
  // Eight samples now span 1.75 s: 7 MB in that time is 4.0 MB/s, and the remaining 993 MB take
  // about 248 s, or 4 minutes.
  EXPECT_EQ(poll_with(1'000'000), "7 MB of 1,000 MB · 0 of 2 downloads · 4.0 MB/s · about 4 minutes left · 0:10 elapsed");

  // Slower for the last five seconds: the older, faster samples have gone.
  std::string stats;
  for (int i = 0; i < 20; ++i) stats = poll_with(250'000);
  // Twenty polls cover 5 s and gain 5 MB, so 1.0 MB/s. If the earlier fast samples still counted,
  // the speed would be higher. 988 s left round to 16 minutes.
  EXPECT_EQ(stats, "12 MB of 1,000 MB · 0 of 2 downloads · 1.0 MB/s · about 16 minutes left · 0:10 elapsed");

  // Slow enough that no time left is promised.
  for (int i = 0; i < 20; ++i) stats = poll_with(10'000);
  // 0.2 MB in 5 s is 0.04 MB/s, shown as 0.0.
  EXPECT_EQ(stats, "12 MB of 1,000 MB · 0 of 2 downloads · 0.0 MB/s · 0:10 elapsed");

  // Nothing left to wait on: no speed.
  for (auto& d : p["downloads"]) d["done"] = true;
  EXPECT_EQ(poll_with(1'000'000), "1,000 MB of 1,000 MB · 2 of 2 downloads · 0:10 elapsed");
}

TEST_F(SpeedTest, KeepsTwoSamplesWhenAnswersComeSlowly) {
  poll_with(0);
  // With the answer held, the next sample comes 6 s after the first, outside the five-second
  // window. The first is kept all the same, since a speed needs two: 6 MB in 6 s.
  js("__test.hold.startup_progress = true");
  page.advance(6000);
  p["received"] = kPython + 6'000'000;
  js("__test.release('startup_progress', " + ok(p) + ")");
  EXPECT_EQ(text("stats"), "6 MB of 1,000 MB · 0 of 2 downloads · 1.0 MB/s · about 17 minutes left · 0:10 elapsed");

  page.advance(6000);
  p["received"] = kPython + 18'000'000;
  js("__test.release('startup_progress', " + ok(p) + ")");
  // 12 MB in the last 6 s gives 2.0 MB/s. Had the very first sample been kept too, it would be 18
  // MB in 12 s, or 1.5.
  EXPECT_EQ(text("stats"), "18 MB of 1,000 MB · 0 of 2 downloads · 2.0 MB/s · about 8 minutes left · 0:10 elapsed");
}

TEST_F(SpeedTest, NearTheEndTheTimeLeftIsUnderTwoMinutes) {
  p["downloads"] = {download("torch", 300'000'000), download("numpy", 100'000'000)};
  poll_with(0);
  for (int i = 0; i < 7; ++i) poll_with(60'000'000);
  // 420 MB received is capped at 99 % of 400, so 396 is shown. The speed uses the uncapped
  // counter: 420 MB in 1.75 s is 240.0 MB/s.
  EXPECT_EQ(text("stats"), "396 MB of 400 MB · 0 of 2 downloads · 240.0 MB/s · under 2 minutes left · 0:10 elapsed");
}

}  // namespace
}  // namespace page_test
