// The failure view: the start-up's message shown in full, polling stopped.
#include "german_catalog.hpp"
#include "page_fixture.hpp"

#include <gdk/gdk.h>

namespace page_test {
namespace {

// Feeds the page a start-up answer that carries an error and checks what it then draws, calls and
// stops doing. A test first loads a fresh page, then calls show(), which sets the next answer and
// moves the clock 250 ms so that the following poll picks it up. Most answers are a copy of one
// healthy download state with an error, a hint or disk figures added. The buttons of the failure
// view are driven through focus, keys and clicks, and their effect is read from the counted
// commands. The low-disk test has no error at all and covers only the note.
const std::string kMessage =
    "Setting up the audio engine failed:\n"
    "  × No solution found when resolving dependencies:\n"
    "  ╰─▶ Because torch==9.9 is unavailable, we can conclude that <the requirements> are unsatisfiable.\n"
    "\n"
    "Details are in /home/ada/.local/share/vondrel/logs/setup.log";

// A healthy state at 100 of 846 MB. It returns a new object each time, so a test can add its error
// to one copy and still show an untouched one before or after.
json downloading() {
  json p = progress();
  p["setup"] = true;
  p["step"] = "download";
  p["downloads"] = {download("torch", 846'000'000)};
  p["received"] = 100'000'000;
  p["elapsed_ms"] = 4000;
  return p;
}

TEST_F(PageTest, FailureShowsTheMessageVerbatimAndStopsPolling) {
  load();
  // The running state is drawn first, so the checks on the bar and the figures prove that the
  // failure hides them, not merely that they never appeared.
  show(downloading());
  json p = downloading();
  p["error"] = kMessage;
  show(p);

  EXPECT_EQ(text("status"), "Something went wrong");
  EXPECT_EQ(text("note"), "");
  // The message contains <the requirements>: inserted as HTML it would be parsed as a tag and drop
  // out of the text, so equality shows that it went in as plain text.
  EXPECT_EQ(text("error"), kMessage);
  // kMessage has four newlines, one of them for the blank line, which makes five pieces. innerText
  // follows the rendering, whereas text() reads textContent and would match even with the lines
  // run together.
  EXPECT_EQ(js("document.getElementById('error').innerText.split('\\n').length"), 5) << "line breaks are drawn";
  EXPECT_EQ(js("getComputedStyle(document.getElementById('error')).whiteSpace"), "pre-wrap");
  EXPECT_TRUE(shown("error"));
  EXPECT_FALSE(shown("progress"));
  EXPECT_FALSE(shown("stats"));
  EXPECT_FALSE(shown("detail"));
  EXPECT_TRUE(shown("steps"));
  EXPECT_EQ(js("getComputedStyle(document.querySelector('#steps li.active .mark')).animationName"), "none")
      << "the step that failed no longer spins";
  // The region says what happened; Try again, which takes the focus, is
  // described by the message itself.
  EXPECT_EQ(text("live"), "Something went wrong");
  EXPECT_EQ(js("document.activeElement.id"), "retry");
  EXPECT_EQ(attr("#retry", "aria-describedby"), "error");

  // The count is taken once the failure is drawn. Ten seconds would hold forty polls at 250 ms, so
  // an unchanged count means polling has ended.
  const int polls = calls("startup_progress");
  page.advance(10'000);
  EXPECT_EQ(calls("startup_progress"), polls);
  EXPECT_EQ(text("error"), kMessage);
}

TEST_F(PageTest, FailureTextCanBeSelectedAndCopied) {
  load();
  json p = downloading();
  p["error"] = kMessage;
  show(p);
  EXPECT_EQ(js("getComputedStyle(document.getElementById('error')).webkitUserSelect"), "text");
  EXPECT_EQ(attr("#error", "tabindex"), "0");

  // Ctrl+A in the focused box selects the message and nothing around it.
  js("const box = document.getElementById('error'); box.focus();"
     "box.dispatchEvent(new KeyboardEvent('keydown', {key: 'a', ctrlKey: true, bubbles: true, cancelable: true}))");
  // A key event dispatched from script triggers no built-in select-all, so this selection comes
  // from the page's own key handling.
  EXPECT_EQ(js("getSelection().toString()"), kMessage);
  EXPECT_EQ(page.copy_selection(), kMessage);
}

TEST_F(PageTest, FailureMessageIsNeverTranslated) {
  // The shell translates its messages itself; a message that happens to be a
  // catalog text stays as it came, while the headline is translated.
  load("T.hold.translations = true;");
  json p = progress();
  p["error"] = "No songs folder was chosen";
  show(p);
  // The catalog arrives after the failure was drawn in English, so the page has to redraw its
  // headline. It also holds the error's exact text as a key, so translating the error would show
  // up as German.
  js("__test.release('translations', " +
     ok({{"language", "de"},
         {"messages", {{"No songs folder was chosen", "Es wurde kein Songordner gewählt"},
                       {"Something went wrong", "Etwas ist schiefgelaufen"}}}}) + ")");
  EXPECT_EQ(text("status"), "Etwas ist schiefgelaufen");
  EXPECT_EQ(text("error"), "No songs folder was chosen");
}

TEST_F(PageTest, FailureOffersTryAgainAndTheLogsFolderFromTheKeyboard) {
  load("T.answers.open_logs_folder = [" + ok(nullptr) + "];");
  show(downloading());
  EXPECT_FALSE(shown("failure-actions")) << "no way out is offered while things go well";
  EXPECT_FALSE(shown("retry"));

  json p = downloading();
  p["error"] = kMessage;
  show(p);
  EXPECT_TRUE(shown("failure-actions"));
  EXPECT_EQ(text("retry"), "Try again");
  EXPECT_EQ(text("open-logs"), "Open the logs folder");
  EXPECT_EQ(js("document.activeElement.id"), "retry") << "Enter starts again";
  EXPECT_LT(js("document.getElementById('error').getBoundingClientRect().bottom").get<double>(),
            js("document.getElementById('retry').getBoundingClientRect().top").get<double>())
      << "the buttons sit under the error";

  // GDK reports Shift+Tab as ISO_Left_Tab. Focus starts on Try again and moves back one, so the
  // logs button comes first in the tab order.
  page.press_key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(js("document.activeElement.id"), "open-logs");
  page.press_key(GDK_KEY_Return);
  EXPECT_EQ(calls("open_logs_folder"), 1);
  EXPECT_EQ(calls("restart_app"), 0);
  // Focus has to stay on the button after its command, or the Tab below would not lead to Try
  // again.
  EXPECT_EQ(js("document.activeElement.id"), "open-logs");
  page.press_key(GDK_KEY_Tab);
  EXPECT_EQ(js("document.activeElement.id"), "retry");
  page.press_key(GDK_KEY_Return);
  EXPECT_EQ(calls("restart_app"), 1);
  EXPECT_EQ(calls("open_logs_folder"), 1);
}

TEST_F(PageTest, AWayOutThatFailsSaysWhyUnderTheButtons) {
  const std::string why = "Couldn't open /home/ada/.local/share/com.quorlane.vondrel/logs: No such file or directory";
  load("T.hold.open_logs_folder = true;");
  json p = downloading();
  p["error"] = kMessage;
  show(p);
  EXPECT_FALSE(shown("action-error"));
  js("document.getElementById('open-logs').click()");
  // The first call is still held here, so this second click falls while it is pending.
  js("document.getElementById('open-logs').click()");
  EXPECT_EQ(calls("open_logs_folder"), 1) << "one call at a time";
  EXPECT_EQ(attr("#failure-actions", "aria-busy"), "true");
  js("__test.release('open_logs_folder', " + fail(why) + ")");
  page.advance(0);
  EXPECT_TRUE(shown("action-error"));
  EXPECT_EQ(text("action-error"), why);
  EXPECT_EQ(attr("#failure-actions", "aria-busy"), "<none>");
  EXPECT_EQ(text("error"), kMessage) << "the failure itself stays as it was";
}

TEST_F(PageTest, AHintSitsAboveTheRawLinesWhenTheCauseIsKnown) {
  const std::string hint =
      "vondrel couldn't reach the download server: check that this computer is online, then try again.";
  load();
  json p = downloading();
  p["error"] = kMessage;
  p["hint"] = hint;
  show(p);
  EXPECT_TRUE(shown("hint"));
  EXPECT_EQ(text("hint"), hint);
  EXPECT_EQ(text("error"), kMessage) << "the raw lines stay complete";
  EXPECT_LT(js("document.getElementById('hint').getBoundingClientRect().bottom").get<double>(),
            js("document.getElementById('error').getBoundingClientRect().top").get<double>());
  EXPECT_EQ(text("live"), "Something went wrong\n" + hint);
  EXPECT_EQ(attr("#retry", "aria-describedby"), "hint error");
}

TEST_F(PageTest, NoHintWhenTheCauseIsUnknown) {
  load();
  json p = downloading();
  p["error"] = kMessage;
  show(p);
  EXPECT_FALSE(shown("hint"));
  EXPECT_EQ(text("hint"), "");
}

TEST_F(PageTest, TheWaysOutFollowTheUsersLanguage) {
  load("T.answers.translations = " + ok(german()) + ";");
  json p = downloading();
  p["error"] = kMessage;
  show(p);
  EXPECT_EQ(text("retry"), "Erneut versuchen");
  EXPECT_EQ(text("open-logs"), "Protokollordner öffnen");
}

TEST_F(PageTest, ALowDiskWarnsInTheNoteWithBothFigures) {
  load();
  json p = downloading();
  // The answer carries low_space, so the warning appears although 1,200 MB free exceeds the 846 MB
  // to download; three times that would be 2,538 MB.
  p["low_space"] = {{"free", 1'200'000'000}, {"total", 846'000'000}};
  show(p);
  EXPECT_EQ(text("note"),
            "Only the first launch does this: about 846 MB to download. Only 1,200 MB is free on this disk, "
            "and setting up needs about three times that.");
  EXPECT_EQ(attr("#note", "class"), "muted warning");
  // Room enough: the usual note, not drawn as a warning.
  show(downloading());
  // downloading() leaves low_space null, so the same page has to drop both the extra sentence and
  // the class.
  EXPECT_EQ(text("note"), "Only the first launch does this: about 846 MB to download.");
  EXPECT_EQ(attr("#note", "class"), "muted");
}

}  // namespace
}  // namespace page_test
