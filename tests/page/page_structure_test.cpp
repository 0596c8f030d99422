// The page as it first paints: its structure, what it asks for at load, what
// it loads, and the parts made for keyboard, screen-reader and motion needs.
#include "page_fixture.hpp"

namespace page_test {
namespace {

TEST_F(PageTest, FirstPaintShowsTheStartingLayout) {
  // Held answers keep the page in the state it has before any progress or catalog arrives. With
  // both answered, the headline would already read "Checking the audio engine…", as after a plain
  // load.
  load("T.hold.startup_progress = true; T.hold.translations = true;");

  EXPECT_EQ(js("document.title"), "vondrel");
  EXPECT_EQ(js("document.documentElement.lang"), "en");
  EXPECT_EQ(text("status"), "Starting…");
  EXPECT_EQ(text("note"), "");
  EXPECT_EQ(js("document.querySelector('.brand').textContent"), "vondrel");
  EXPECT_EQ(attr(".brand", "translate"), "no");
  EXPECT_FALSE(shown("chooser"));
  EXPECT_FALSE(shown("steps"));
  EXPECT_FALSE(shown("error"));
  EXPECT_TRUE(shown("progress"));
  EXPECT_EQ(js("document.getElementById('bar').classList.contains('sliding')"), true);
  // The data-step values are the same words a progress record carries in `step`, and tests select
  // rows by them, so a renamed key has to change in both places.
  EXPECT_EQ(js("[...document.querySelectorAll('#steps li')].map(li => [li.dataset.step, li.querySelector('.label').textContent])"),
            json::parse(R"([["python","Download Python"],["download","Download the audio libraries"],
                            ["install","Install them"],["engine","Start the audio engine"]])"));
  EXPECT_EQ(js("['chooser-title','choose','use'].map(id => document.getElementById(id).textContent)"),
            json::parse(R"(["Where should vondrel keep your songs?","Choose another folder…","Use this folder"])"));
}

TEST_F(PageTest, AsksForEverythingAtOnceAtLoadAndLoadsNothingElse) {
  load();
  // Compares the whole list, so an extra, missing or reordered command fails too. A time of 0 on
  // the virtual clock means no timer had to fall due before a command was sent.
  EXPECT_EQ(js("__test.calls.map(c => [c.cmd, c.at])"),
            json::parse(R"([["translations",0],["startup_progress",0],["folder_prompt",0]])"));
  // The page's own address is recorded as well, so a list of exactly one entry proves that no
  // style sheet, font or image is fetched separately.
  EXPECT_EQ(page.requests(), std::vector<std::string>{"vondrel://localhost/index.html"});
}

TEST_F(PageTest, ProgressBarTellsAssistiveTechnologyItsValueOnlyWhenKnown) {
  load();
  EXPECT_EQ(attr("#progress", "role"), "progressbar");
  EXPECT_EQ(attr("#progress", "aria-labelledby"), "status");
  EXPECT_EQ(attr("#progress", "aria-valuenow"), "<none>");

  json p = progress();
  p["setup"] = true;
  p["step"] = "download";
  // The two downloads add up to 1,000,000,000 bytes, so the 250,000,000 received below come to 25
  // percent.
  p["downloads"] = {download("torch", 800'000'000), download("numpy", 200'000'000)};
  p["received"] = 250'000'000;
  show(p);
  EXPECT_EQ(attr("#progress", "aria-valuenow"), "25");

  // Installing has no byte count to measure against, so the attribute has to go away again; a
  // leftover 25 would be read out as the state of the wrong step.
  p["step"] = "install";
  show(p);
  EXPECT_EQ(attr("#progress", "aria-valuenow"), "<none>");
}

TEST_F(PageTest, HeadlineChangesAreAnnouncedPolitely) {
  load();
  EXPECT_EQ(attr("#live", "aria-live"), "polite");
  json p = progress();
  p["step"] = "check";
  show(p);
  EXPECT_EQ(text("live"), "Checking the audio engine…");
  // Only `setup` changes while the step stays "check", so the new headline comes from that flag
  // alone.
  p["setup"] = true;
  show(p);
  EXPECT_EQ(text("live"), "Setting up the audio engine");
}

// Screen readers hear of objects added to a live region, not of text
// replaced in one nor of inline text joining it: every announcement arrives
// as a new block of its own, and the region keeps only the latest.
TEST_F(PageTest, EachAnnouncementIsAFreshElementInTheLiveRegion) {
  // Records what is added to the region, and text changed inside it.
  const std::string listen =
      "new MutationObserver((records) => { for (const r of records) {"
      "  const live = document.getElementById('live');"
      "  if (r.type === 'characterData' && live && live.contains(r.target)) T.replaced = (T.replaced || 0) + 1;"
      "  for (const n of r.addedNodes) if (live && n.parentNode === live) (T.heard = T.heard || []).push(n.textContent);"
      "} }).observe(document, {subtree: true, childList: true, characterData: true});";
  // The observer watches the whole document and looks the region up on each record, because the
  // setup runs at document start, before the region exists.
  load(listen);
  json p = progress();
  // Answers only what this record caused to be announced, since the list is emptied first. The
  // calls share `p`, so each one tests the step from the previous record to the next and their
  // order matters.
  const auto heard_after = [&](const json& next) {
    js("__test.heard = []");
    show(next);
    show(next);  // the same record again says nothing new
    EXPECT_EQ(js("document.getElementById('live').childElementCount"), 1);
    EXPECT_EQ(js("getComputedStyle(document.getElementById('live').firstElementChild).display"), "block")
        << "inline text would join the region's own text unannounced";
    return js("__test.heard");
  };
  EXPECT_EQ(js("__test.heard"), json::parse(R"(["Checking the audio engine…"])")) << "the first drawing";
  p["step"] = "check";
  // The first drawing already announced this same headline, so a record that leads to equal text
  // stays silent.
  EXPECT_EQ(heard_after(p), json::array());
  p["setup"] = true;
  p["step"] = "python";
  p["python"] = download("cpython-3.12", 30'000'000);
  // Headline and step label change together here and arrive as one block, parted by a line break.
  // The next step keeps the headline, so its label is heard alone.
  EXPECT_EQ(heard_after(p), json::parse(R"(["Setting up the audio engine\nDownload Python"])"));
  p["step"] = "download";
  p["downloads"] = {download("torch", 800'000'000)};
  EXPECT_EQ(heard_after(p), json::parse(R"(["Download the audio libraries"])"));
  p["received"] = 400'000'000;
  p["elapsed_ms"] = 9000;
  EXPECT_EQ(heard_after(p), json::array()) << "figures are not read out";
  // The total is 800 MB and three times that is 2,400 MB, more than the 1,000 MB free. The note
  // had stayed unread until this warning joined it.
  p["low_space"] = {{"free", 1'000'000'000}, {"total", 800'000'000}};
  EXPECT_EQ(heard_after(p), json::parse(R"(["Only the first launch does this: about 800 MB to download. )"
                                        R"(Only 1,000 MB is free on this disk, and setting up needs about three times that."])"));
  p["received"] = 500'000'000;
  EXPECT_EQ(heard_after(p), json::array()) << "the warning is read once";
  p["step"] = "install";
  EXPECT_EQ(heard_after(p), json::parse(R"(["Install them"])"));
  p["step"] = "engine";
  EXPECT_EQ(heard_after(p), json::parse(R"(["Start the audio engine"])"));

  // A normal launch: the headlines, and the note when the engine is slow.
  EXPECT_EQ(js("__test.replaced || 0"), 0) << "no announcement replaced text in place";
  // A new load brings a new `__test`, so the listener is installed again and its counter starts
  // over. The count of the first page therefore has to be read before this line.
  load(listen);
  p = progress();
  p["step"] = "engine";
  EXPECT_EQ(heard_after(p), json::parse(R"(["Starting…"])"));
  // It is the time within the step that grows here, not the elapsed total.
  p["step_ms"] = 9000;
  EXPECT_EQ(heard_after(p), json::parse(R"(["Still starting, hang on…"])"));
  EXPECT_EQ(js("__test.replaced || 0"), 0) << "no announcement replaced text in place";
}

TEST_F(PageTest, ReducedMotionStopsTheSpinnerAndTheSlidingBar) {
  json p = progress();
  p["setup"] = true;
  // The install step gives both animations something to run on: an active row with its mark, and a
  // bar that slides for lack of a known value.
  p["step"] = "install";
  const std::string animations =
      "[getComputedStyle(document.querySelector('#steps li.active .mark')).animationName,"
      " getComputedStyle(document.getElementById('bar')).animationName]";

  load();
  show(p);
  EXPECT_EQ(js(animations), json::parse(R"(["spin","slide"])"));

  page.set_reduced_motion(true);
  load();
  show(p);
  // Shows that the GTK setting reached the page, so the missing animations below have the right
  // cause.
  EXPECT_EQ(js("matchMedia('(prefers-reduced-motion: reduce)').matches"), true);
  EXPECT_EQ(js(animations), json::parse(R"(["none","none"])"));
  // The window and the GTK settings are shared by the whole run, so later tests would lose their
  // animations without this. The checks above are EXPECTs, which let a failing test still get
  // here.
  page.set_reduced_motion(false);
}

}  // namespace
}  // namespace page_test
