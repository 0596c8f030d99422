// Bringing the main window forward when another launch arrives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "main/focus.hpp"
#include "support/fake_shell.hpp"

using namespace vondrel;
using namespace vondrel::test;

namespace {

// A window that refuses every request but still notes it.
class RefusingWindow : public FakeWindow {
public:
    // The base call comes first because it records the request; its own result is dropped and a
    // failure returned in its place.
    Status unminimize() override {
        (void)FakeWindow::unminimize();
        return fail("cannot unminimize");
    }
    Status show() override {
        (void)FakeWindow::show();
        return fail("cannot show");
    }
    Status focus() override {
        (void)FakeWindow::focus();
        return fail("cannot focus");
    }
};

}  // namespace

TEST(FocusMain, UnminimizesShowsAndFocusesInThatOrder) {
    FakeShell shell;
    App app(app_config(), shell);
    // Gives the url check below a known address to compare with, as a navigation would replace it.
    shell.main->current_url = "http://127.0.0.1:4321/";
    focus_main(app);
    EXPECT_EQ(shell.main->take_calls(), (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_EQ(*shell.main->url(), "http://127.0.0.1:4321/") << "the page is not reloaded";
}

TEST(FocusMain, FailedRequestsDoNotStopTheNextOnes) {
    FakeShell shell;
    App app(app_config(), shell);
    auto window = std::make_shared<RefusingWindow>();
    // The window is swapped after the App is built, so focus_main has to ask the shell for its
    // window when it is called.
    shell.main = window;
    focus_main(app);
    EXPECT_EQ(window->take_calls(), (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST(FocusMain, WithoutAMainWindowNothingHappens) {
    FakeShell shell;
    App app(app_config(), shell);
    // Hides the window from the application while shell.main still points to it, so its call
    // record can be read afterwards.
    shell.has_main = false;
    focus_main(app);
    EXPECT_TRUE(shell.main->take_calls().empty());
}
