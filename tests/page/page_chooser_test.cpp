// The first-run songs-folder question.
#include "page_fixture.hpp"

#include <gdk/gdk.h>

namespace page_test {
namespace {

const std::string kSuggested = "/home/ada/vondrel";

// Drives the chooser through JavaScript in the loaded page. Strings pass through json::dump, which
// quotes and escapes them, so a folder or id arrives as one literal.
class ChooserTest : public PageTest {
protected:
  void ask(const std::string& folder) { js("askForSongsFolder(" + json(folder).dump() + ")"); }
  void click(const std::string& id) { js("document.getElementById(" + json(id).dump() + ").click()"); }
  // Gives the arguments of each recorded call to the command, in call order, so one comparison
  // checks their number, order and content.
  json args_of(const std::string& command) {
    return js("__test.calls.filter(c => c.cmd === " + json(command).dump() + ").map(c => c.args)");
  }
  // Empty when nothing has the focus or the focused element has no id.
  std::string focused() {
    json id = js("document.activeElement && document.activeElement.id");
    return id.is_string() ? id.get<std::string>() : "";
  }
};

TEST_F(ChooserTest, ShellQuestionOpensTheChooserAndTheFirstQuestionWins) {
  load();
  EXPECT_FALSE(shown("chooser"));
  ask(kSuggested);
  EXPECT_TRUE(shown("chooser"));
  EXPECT_EQ(text("folder"), kSuggested);
  EXPECT_EQ(focused(), "use");
  EXPECT_FALSE(shown("folder-error"));

  // A second question while the chooser is open must not replace the folder the user is looking
  // at.
  ask("/somewhere/else");
  EXPECT_EQ(text("folder"), kSuggested);

  const int polls = calls("startup_progress");
  page.advance(1000);
  // Four polls in 1000 is one for each 250, the same pace with the chooser open.
  EXPECT_EQ(calls("startup_progress"), polls + 4) << "the chooser does not hold up the progress";
}

// Here the question comes from the page's own folder_prompt call during load, without any ask().
TEST_F(ChooserTest, QuestionPendingAtLoadIsShown) {
  load("T.answers.folder_prompt = " + ok(kSuggested) + ";");
  EXPECT_TRUE(shown("chooser"));
  EXPECT_EQ(text("folder"), kSuggested);
  EXPECT_EQ(focused(), "use");
  ask("/somewhere/else");  // the shell's own call, arriving later
  EXPECT_EQ(text("folder"), kSuggested);
}

// A refused folder_prompt counts as no question, and it must still do so after time has passed.
TEST_F(ChooserTest, NoQuestionNoChooser) {
  load("T.answers.folder_prompt = " + fail("not allowed") + ";");
  page.advance(1000);
  EXPECT_FALSE(shown("chooser"));
}

TEST_F(ChooserTest, PickedFolderReplacesTheShownOneAndCancelKeepsIt) {
  // The answers are used one per call: a picked folder, null for a cancelled picker, then a
  // failure.
  load("T.answers.pick_folder = [" + ok("/mnt/music/vondrel") + ", " + ok(nullptr) + ", " + fail("portal gone") + "];");
  ask(kSuggested);
  click("choose");
  EXPECT_EQ(text("folder"), "/mnt/music/vondrel");
  click("choose");
  EXPECT_EQ(text("folder"), "/mnt/music/vondrel");
  click("choose");
  EXPECT_EQ(text("folder"), "/mnt/music/vondrel");
  EXPECT_FALSE(shown("folder-error")) << "a failed picker is not the user's problem";
  // Each picker starts at the folder shown at that moment, so the second and third start at the
  // first pick.
  EXPECT_EQ(args_of("pick_folder"),
            json::parse(R"([{"start":"/home/ada/vondrel"},{"start":"/mnt/music/vondrel"},{"start":"/mnt/music/vondrel"}])"));
  EXPECT_EQ(focused(), "use") << "Enter accepts the folder after picking";
}

TEST_F(ChooserTest, RefusedFolderShowsWhyAndTheChooserStaysUntilOneIsAccepted) {
  const std::string refusal = "Can't use /mnt/ro/vondrel: Read-only file system";
  // The first use is refused and the second accepted, with a new pick in between.
  load("T.answers.use_songs_folder = [" + fail(refusal) + ", " + ok(nullptr) + "];"
       "T.answers.pick_folder = [" + ok("/home/ada/Music/vondrel") + "];");
  ask("/mnt/ro/vondrel");
  click("use");
  EXPECT_EQ(text("folder-error"), refusal);
  EXPECT_TRUE(shown("folder-error"));
  EXPECT_EQ(js("getComputedStyle(document.getElementById('folder-error')).color"), "rgb(255, 107, 107)");
  EXPECT_TRUE(shown("chooser"));

  click("choose");
  EXPECT_FALSE(shown("folder-error")) << "a new folder clears the old refusal";
  click("use");
  EXPECT_FALSE(shown("chooser"));
  EXPECT_EQ(args_of("use_songs_folder"),
            json::parse(R"([{"path":"/mnt/ro/vondrel"},{"path":"/home/ada/Music/vondrel"}])"));
}

// The hold keeps pick_folder unanswered, so the second "choose" and the "use" click fall into the
// time when the picker is open and must do nothing.
TEST_F(ChooserTest, ButtonsWaitForTheOpenPicker) {
  load("T.hold.pick_folder = true; T.answers.use_songs_folder = [" + ok(nullptr) + "];");
  ask(kSuggested);
  click("choose");
  click("choose");
  click("use");
  EXPECT_EQ(calls("pick_folder"), 1);
  EXPECT_EQ(calls("use_songs_folder"), 0);
  EXPECT_EQ(attr("#chooser", "aria-busy"), "true");

  // Answering null is a cancel; it has to free the buttons just as a picked folder would.
  js("__test.release('pick_folder', " + ok(nullptr) + ")");
  EXPECT_EQ(attr("#chooser", "aria-busy"), "<none>");
  click("use");
  EXPECT_EQ(calls("use_songs_folder"), 1);
}

TEST_F(ChooserTest, EnterAcceptsTheSuggestedFolder) {
  load("T.answers.use_songs_folder = [" + ok(nullptr) + "];");
  ask(kSuggested);
  // No click comes first: opening the chooser has put the focus on "use", and Return activates it.
  page.press_key(GDK_KEY_Return);
  EXPECT_EQ(args_of("use_songs_folder"), json::parse(R"([{"path":"/home/ada/vondrel"}])"));
  EXPECT_FALSE(shown("chooser"));
}

TEST_F(ChooserTest, ButtonsAreReachableWithTheKeyboard) {
  load();
  ask(kSuggested);
  // A real button with tabIndex 0 that is not disabled is in the tab order by itself.
  EXPECT_EQ(js("['choose','use'].map(id => { const b = document.getElementById(id); return [b.tagName, b.tabIndex, b.disabled]; })"),
            json::parse(R"([["BUTTON",0,false],["BUTTON",0,false]])"));
  // GDK reports Shift+Tab as ISO_Left_Tab. The focus starts on "use", so going back reaches
  // "choose".
  page.press_key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(focused(), "choose");
  page.press_key(GDK_KEY_Tab);
  EXPECT_EQ(focused(), "use");
  page.press_key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(focused(), "choose");
}

}  // namespace
}  // namespace page_test
