// The page in the user's language: the catalog from `translations`, the walk
// over the page's own texts, the lookup with arguments and number formats.
#include "german_catalog.hpp"
#include "page_fixture.hpp"

namespace page_test {
namespace {

// Appears as 34 MB in the texts: the page counts in decimal megabytes, so 33.55 rounds up, where
// binary ones would give 32.
constexpr long long kPython = 33'554'432;

json python_step() {
  json p = progress();
  p["setup"] = true;
  p["step"] = "python";
  p["python"] = download("cpython-3.12.12-linux-x86_64-gnu (download)", kPython);
  // Reads as 0:01 on the page, since a started second is cut off and not rounded up.
  p["elapsed_ms"] = 1500;
  p["step_ms"] = 1200;
  return p;
}

json labels(PageTest&, PageView& page) {
  // querySelectorAll answers in document order whatever the order of the selectors, so the
  // chooser's texts come before the steps. textContent also reads elements that are hidden.
  return page.eval("[...document.querySelectorAll('#steps .label, #chooser h2, #chooser p.muted, #chooser button')]"
                   ".map(e => e.textContent)");
}

TEST_F(PageTest, GermanCatalogTranslatesTextsAndNumbers) {
  load("T.answers.translations = " + ok(german()) + ";");
  EXPECT_EQ(js("document.documentElement.lang"), "de-DE");
  js("askForSongsFolder('/home/ada/vondrel')");
  EXPECT_EQ(labels(*this, page), json::parse(R"([
      "Wo soll vondrel deine Songs ablegen?",
      "Jeder Song bekommt hier einen eigenen Ordner mit seinen Stems, dem Klick-Track und den MP3s.",
      "Anderen Ordner wählen…", "Diesen Ordner verwenden",
      "Du kannst das später im Menü Songs ändern.",
      "Python herunterladen", "Audio-Bibliotheken herunterladen", "Installieren", "Audio-Engine starten"])"));
  EXPECT_EQ(js("document.querySelector('.brand').textContent"), "vondrel");

  json p = progress();
  p["setup"] = true;
  p["step"] = "download";
  p["elapsed_ms"] = 60'000;
  p["step_ms"] = 2000;
  p["python"] = download("cpython", kPython, true);
  // Together 2,416,567,500 bytes, the 2.417 MB in the figures. The note adds Python's 33,554,432
  // and arrives at 2.450 MB.
  p["downloads"] = {download("torch", 2'400'000'000), download("numpy", 16'567'500)};
  for (int k = 0; k <= 7; ++k) {  // 2.5 MB/s
    // Starts at Python's size because the figures leave Python out: the last record has 7 ×
    // 625,000 = 4,375,000 bytes beyond it, shown as 4 MB. The 2,412,192,500 bytes left at 2.5 MB/s
    // take about 965 seconds, hence 16 minutes.
    p["received"] = kPython + k * 625'000LL;
    show(p);
  }
  EXPECT_EQ(text("status"), "Audio-Engine wird eingerichtet");
  EXPECT_EQ(text("note"), "Das passiert nur beim ersten Start: etwa 2.450 MB zum Herunterladen.");
  EXPECT_EQ(text("stats"), "4 MB von 2.417 MB · 0 von 2 Downloads · 2,5 MB/s · noch etwa 16 Minuten · 1:00 vergangen");
  EXPECT_EQ(text("detail"), "Warte auf torch (2.400 MB), numpy (17 MB)");
  EXPECT_EQ(js("document.querySelector('#steps li[data-step=download] .meta').textContent"), "4 MB / 2.417 MB · 0:02");
}

TEST_F(PageTest, FirstPaintDoesNotWaitForTheCatalog) {
  load("T.hold.translations = true;");
  // The catalog call is still open, so this record has to be drawn with the English texts of the
  // page itself.
  show(python_step());
  EXPECT_EQ(text("status"), "Setting up the audio engine");
  EXPECT_EQ(text("stats"), "Downloading 34 MB · 0:01 elapsed");

  // No further record is shown after this, so the German figures can only come from the page
  // redrawing the last one it got. The checks are separate evaluations and run after the promise
  // jobs of the release.
  js("__test.release('translations', " + ok(german()) + ")");
  EXPECT_EQ(js("document.documentElement.lang"), "de-DE");
  EXPECT_EQ(text("status"), "Audio-Engine wird eingerichtet");
  EXPECT_EQ(text("stats"), "Lade 34 MB herunter · 0:01 vergangen") << "drawn again without waiting for the next poll";
  EXPECT_EQ(js("document.querySelector('#steps li[data-step=python] .label').textContent"), "Python herunterladen");
}

TEST_F(PageTest, FailedCatalogKeepsEnglish) {
  load("T.answers.translations = " + fail("catalog unreadable") + ";");
  show(python_step());
  EXPECT_EQ(js("document.documentElement.lang"), "en");
  EXPECT_EQ(text("status"), "Setting up the audio engine");
  // Searches for the message inside the log lines, so the page is free to put words of its own
  // around it.
  EXPECT_EQ(js("__test.logs.some(l => l.includes('catalog unreadable'))"), true);
}

TEST_F(PageTest, CatalogWithoutMessagesKeepsEnglishTextsInItsLanguage) {
  load("T.answers.translations = " + ok({{"language", "fr"}}) + ";");
  show(python_step());
  // The language is taken over even without messages, so `lang` and the texts can differ.
  EXPECT_EQ(js("document.documentElement.lang"), "fr");
  EXPECT_EQ(text("status"), "Setting up the audio engine");
}

TEST_F(PageTest, LookupFillsKnownPlaceholdersOnly) {
  // Covers two odd entries at once: {unbekannt} has no argument and must stay as written, and 42
  // is not a string, so the English label has to remain.
  json catalog = {{"language", "de"},
                  {"messages", {{"Waiting on {names}", "Warte auf {names} {unbekannt}"}, {"Install them", 42}}}};
  load("T.answers.translations = " + ok(catalog) + ";");
  json p = progress();
  p["setup"] = false;
  p["step"] = "download";
  // This name contains a placeholder itself. It comes out unchanged only if the filling is done in
  // one pass; a second look at inserted text would expand it again.
  p["downloads"] = {download("torch", 900'000'000), download("odd{names}", 2'000'000)};
  show(p);
  EXPECT_EQ(text("detail"), "Warte auf torch (900 MB), odd{names} (2 MB) {unbekannt}");
  EXPECT_EQ(text("stats"), "0 MB of 902 MB · 0 of 2 downloads · 0:00 elapsed") << "texts missing from the catalog stay English";
  EXPECT_EQ(js("document.querySelector('#steps li[data-step=install] .label').textContent"), "Install them")
      << "a translation that is no text is ignored";
}

TEST_F(PageTest, LanguageTagTheNumberFormatRejectsStillDraws) {
  // The underscore becomes a hyphen, but "@latin" stays in and makes the tag malformed for
  // JavaScript's number formatting, which throws on such tags.
  load("T.answers.translations = " + ok({{"language", "sr_RS@latin"}, {"messages", json::object()}}) + ";");
  json p = python_step();
  show(p);
  EXPECT_EQ(js("document.documentElement.lang"), "sr-RS@latin");
  EXPECT_EQ(text("stats"), "Downloading 34 MB · 0:01 elapsed");
  // Falling back to a usable number format is a normal case and must leave nothing in the log.
  EXPECT_EQ(js("__test.logs"), json::array());
}

// The page's writing direction follows the language the catalog names.
TEST_F(PageTest, RightToLeftLanguagesTurnThePage) {
  struct Row {
    std::string language;
    std::string dir;
  };
  // A script in the tag outweighs the language: "pa" runs left to right and "pa_Arab" right to
  // left. Hyphens and underscores both separate the parts, and a suffix such as ".UTF-8" must not
  // disturb the result.
  const Row rows[] = {
      {"ar", "rtl"},        {"he_IL", "rtl"},      {"fa", "rtl"},        {"ur_PK", "rtl"},
      {"ckb", "rtl"},       {"yi", "rtl"},         {"pa_Arab", "rtl"},   {"az-Arab-IR", "rtl"},
      {"en", "ltr"},        {"de_DE", "ltr"},      {"sr_RS@latin", "ltr"}, {"uz-Latn", "ltr"},
      {"pa", "ltr"},        {"ja_JP.UTF-8", "ltr"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    // The folder prompt gets a path so that the chooser is on screen and its two buttons have
    // positions to compare.
    load("T.answers.translations = " + ok({{"language", row.language}, {"messages", json::object()}}) +
         "; T.answers.folder_prompt = " + ok("/home/ada/vondrel") + ";");
    show(python_step());
    EXPECT_EQ(js("document.documentElement.dir"), row.dir);
    EXPECT_EQ(js("getComputedStyle(document.getElementById('status')).direction"), row.dir);
    // The layout turns with it: the primary button sits at the end of the
    // line, which is the left end right to left.
    const bool use_left_of_choose =
        js("document.getElementById('use').getBoundingClientRect().left < "
           "document.getElementById('choose').getBoundingClientRect().left") == true;
    // Checks both directions at once: in a left-to-right page the primary button must not be on
    // the left.
    EXPECT_EQ(use_left_of_choose, row.dir == "rtl");
  }
}

TEST_F(PageTest, PathsAndMessagesKeepTheirOwnDirectionInARightToLeftPage) {
  load("T.answers.translations = " + ok({{"language", "ar"}, {"messages", json::object()}}) +
       "; T.answers.folder_prompt = " + ok("/home/ada/vondrel") + ";");
  show(python_step());
  // Stops here if the page did not turn, because in a left-to-right page the checks below would
  // hold without proving anything.
  ASSERT_EQ(js("document.documentElement.dir"), "rtl");
  // A path read right to left would show its slash at the wrong end.
  EXPECT_EQ(js("getComputedStyle(document.getElementById('folder')).direction"), "ltr");
  json p = python_step();
  // The message mixes English words with a path, and both would be jumbled if it took on the
  // direction of the page.
  p["error"] = "Couldn't create /home/ada/vondrel: Permission denied";
  show(p);
  EXPECT_EQ(js("getComputedStyle(document.getElementById('error')).direction"), "ltr");
}

}  // namespace
}  // namespace page_test
