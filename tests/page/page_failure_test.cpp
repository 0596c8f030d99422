// The failure view: the start-up's message shown in full, polling stopped.
#include "page_fixture.hpp"

namespace page_test {
namespace {

const std::string kMessage =
    "Setting up the audio engine failed:\n"
    "  × No solution found when resolving dependencies:\n"
    "  ╰─▶ Because torch==9.9 is unavailable, we can conclude that <the requirements> are unsatisfiable.\n"
    "\n"
    "Details are in /home/ada/.local/share/vondrel/logs/setup.log";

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
  show(downloading());
  json p = downloading();
  p["error"] = kMessage;
  show(p);

  EXPECT_EQ(text("status"), "Something went wrong");
  EXPECT_EQ(text("note"), "");
  EXPECT_EQ(text("error"), kMessage);
  EXPECT_EQ(js("document.getElementById('error').innerText.split('\\n').length"), 5) << "line breaks are drawn";
  EXPECT_EQ(js("getComputedStyle(document.getElementById('error')).whiteSpace"), "pre-wrap");
  EXPECT_TRUE(shown("error"));
  EXPECT_FALSE(shown("progress"));
  EXPECT_FALSE(shown("stats"));
  EXPECT_FALSE(shown("detail"));
  EXPECT_TRUE(shown("steps"));
  EXPECT_EQ(js("getComputedStyle(document.querySelector('#steps li.active .mark')).animationName"), "none")
      << "the step that failed no longer spins";
  EXPECT_EQ(text("live"), "Something went wrong\n" + kMessage);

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
  js("__test.release('translations', " +
     ok({{"language", "de"},
         {"messages", {{"No songs folder was chosen", "Es wurde kein Songordner gewählt"},
                       {"Something went wrong", "Etwas ist schiefgelaufen"}}}}) + ")");
  EXPECT_EQ(text("status"), "Etwas ist schiefgelaufen");
  EXPECT_EQ(text("error"), "No songs folder was chosen");
}

}  // namespace
}  // namespace page_test
