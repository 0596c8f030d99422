// The set-up hook: the menu, the fit to the screen, the menu handler and the
// bootstrap thread, in that order.
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/setup_hook.hpp"
#include "bootstrap/engine.hpp"
#include "menu/menu.hpp"
#include "support/start_world.hpp"

using namespace vondrel;
using namespace vondrel::test;

namespace {

// Declared ahead because the two comparisons call each other: an entry compares its children as a
// menu, and a menu compares its entries.
bool same_menu(const MenuModel& a, const MenuModel& b);

bool same_entry(const MenuEntry& a, const MenuEntry& b) {
    return a.kind == b.kind && a.id == b.id && a.label == b.label && a.accelerator == b.accelerator &&
           same_menu(a.children, b.children);
}

// The sizes are compared first, so the loop can index both menus with one counter. Order matters:
// the same entries in another order count as different.
bool same_menu(const MenuModel& a, const MenuModel& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_entry(a[i], b[i])) return false;
    }
    return true;
}

// One journal for the shell's and the main window's calls. The resource
// folder is noted only when the bootstrap thread asks for it (the menu's
// catalog asks for it on the test's thread).
class JournalShell : public FakeShell {
public:
    // Writes into the shell's journal rather than a list of its own, so that window calls and
    // shell calls stand in one sequence. The calls are then passed on to FakeWindow, whose own
    // records keep working.
    class Window : public FakeWindow {
    public:
        explicit Window(JournalShell& shell) : shell_(shell) {}
        Status set_inner_size(PixelSize size) override {
            shell_.note("resize " + std::to_string(size.width) + "x" + std::to_string(size.height));
            return FakeWindow::set_inner_size(size);
        }
        Status set_position(int x, int y) override {
            shell_.note("move " + std::to_string(x) + "," + std::to_string(y));
            return FakeWindow::set_position(x, y);
        }

    private:
        // A plain reference, so the window must not be used once its shell is gone, even if
        // someone still holds the shared pointer.
        JournalShell& shell_;
    };

    // Passing *this from the constructor is fine here because Window only stores the reference and
    // calls nothing on the shell yet.
    JournalShell() { main = std::make_shared<Window>(*this); }

    // The note is made before the call is passed on, so an installation that the fake refuses
    // still leaves "menu" in the journal.
    Status set_menu(const MenuModel& model) override {
        note("menu");
        return FakeShell::set_menu(model);
    }
    void on_menu_event(std::function<void(const std::string&)> handler) override {
        note("menu handler");
        FakeShell::on_menu_event(std::move(handler));
    }
    // The start's first question to the shell (its folders were resolved
    // when the handle was built).
    Result<std::filesystem::path> home_dir() override {
        // Compares with the thread that built the shell, so calls from the test itself leave no
        // entry. The note comes before the answer: whoever sees the result of this call can count
        // on the entry being there.
        if (std::this_thread::get_id() != test_thread_) note("bootstrap thread");
        return FakeShell::home_dir();
    }

    // Both the test's thread and the bootstrap thread write here, hence the lock. The reader below
    // returns a copy, so its caller can compare the entries without holding it.
    void note(std::string what) {
        std::lock_guard lock(journal_mutex_);
        journal_.push_back(std::move(what));
    }
    std::vector<std::string> journal() {
        std::lock_guard lock(journal_mutex_);
        return journal_;
    }

private:
    // Taken while the shell is constructed, so the shell has to be built on the thread that runs
    // the test.
    std::thread::id test_thread_ = std::this_thread::get_id();
    std::mutex journal_mutex_;
    std::vector<std::string> journal_;
};

// A shell whose home folder throws when the bootstrap thread asks for it.
class ThrowingShell : public FakeShell {
public:
    Result<std::filesystem::path> home_dir() override {
        if (std::this_thread::get_id() != test_thread_) {
            // A handler for std::exception alone would let this int leave the thread's function,
            // and that would end the whole process through std::terminate.
            if (oddly) throw 42;  // not a std::exception
            throw std::runtime_error("home broke");
        }
        return FakeShell::home_dir();
    }
    bool oddly = false;

private:
    std::thread::id test_thread_ = std::this_thread::get_id();
};

// Copies the error out of the progress record through its accessor, because the bootstrap thread
// may be writing to the record meanwhile. An empty result means that no error is stored.
std::optional<std::string> progress_error(App& app) {
    return app.startup.with([](const Progress& p) { return p.error; });
}

}  // namespace

// Without a home folder the bootstrap thread fails at its first question to
// the shell: its message replaces any earlier one in the progress record.
TEST(SetupHook, InstallsFitsRegistersAndStartsTheBootstrapThreadInOrder) {
    auto owned = std::make_unique<JournalShell>();
    // The reference is taken before ownership moves into StartWorld. It stays valid because moving
    // a unique_ptr hands over the pointer and leaves the object where it is.
    JournalShell& shell = *owned;
    StartWorld w(std::move(owned));
    shell.home = fail("The home folder is unknown");
    shell.main->work_area = std::optional<WorkArea>(WorkArea{0, 0, 1366, 768});
    // The frame is what the outer size has beyond the inner one: 1442 - 1440 = 2 wide and 989 -
    // 952 = 37 high. Taken from a work area of 1366x768, that leaves the 1364x731 expected in the
    // journal.
    shell.main->outer = PixelSize{1442, 989};
    shell.main->inner = PixelSize{1440, 952};
    w.app.startup.with([](Progress& p) { p.error = "an earlier message"; });

    ASSERT_TRUE(setup_app(w.app, w.update_world));
    // Polls because the failure is stored from another thread. Once the message is there, home_dir
    // has been called, so the journal already holds its last expected entry.
    ASSERT_TRUE(eventually([&] { return progress_error(w.app) == "The home folder is unknown"; }))
        << progress_error(w.app).value_or("<none>");

    EXPECT_EQ(shell.journal(), (std::vector<std::string>{"menu", "resize 1364x731", "move 0,0", "menu handler",
                                                         "bootstrap thread"}));
    ASSERT_EQ(shell.menus.size(), 1u);
    auto built = menu(w.app);
    ASSERT_TRUE(built);
    EXPECT_TRUE(same_menu(shell.menus[0], *built)) << "the installed menu is the application's menu";

    // The registered handler acts on this application's window.
    ASSERT_TRUE(shell.menu_handler);
    // Discards the resize and the move recorded during set-up, so that the comparison below sees
    // only what the handler caused.
    shell.main->take_calls();
    shell.menu_handler(kMenuSettings);
    EXPECT_EQ(shell.main->take_calls(),
              std::vector<std::string>{"eval window.openSettings && window.openSettings()"});
}

// A start that throws ends as a failure on the setup page, not as the end of
// the process.
TEST(SetupHook, ABootstrapThreadThatThrowsShowsTheCrashOnThePage) {
    for (bool oddly : {false, true}) {
        SCOPED_TRACE(oddly ? "not a std::exception" : "std::runtime_error");
        auto owned = std::make_unique<ThrowingShell>();
        owned->oddly = oddly;
        // A new world for both rounds: a message left over from the first crash would otherwise
        // satisfy the second wait at once.
        StartWorld w(std::move(owned));
        ASSERT_TRUE(setup_app(w.app, w.update_world));
        EXPECT_TRUE(eventually([&] { return progress_error(w.app) == "Setting up the audio engine crashed"; }))
            << progress_error(w.app).value_or("<none>");
    }
}

TEST(SetupHook, AMenuThatCannotBeInstalledFailsTheHookAndNothingElseHappens) {
    auto owned = std::make_unique<JournalShell>();
    JournalShell& shell = *owned;
    StartWorld w(std::move(owned));
    shell.menu_result = fail("The menu bar refused the menu");
    // Too small for the fake window, so a hook that went on after the refusal would add a resize
    // to the journal.
    shell.main->work_area = std::optional<WorkArea>(WorkArea{0, 0, 800, 600});

    auto result = setup_app(w.app, w.update_world);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The menu bar refused the menu");
    EXPECT_EQ(shell.journal(), std::vector<std::string>{"menu"});
    EXPECT_FALSE(shell.menu_handler);
    // The refusal reaches the caller as the returned error only; the progress record stays
    // untouched.
    EXPECT_FALSE(progress_error(w.app).has_value());
}

// The whole way through the hook: the bootstrap thread reaches the editor and
// stores no error.
TEST(SetupHook, TheBootstrapThreadReachesTheEditor) {
    // The world is furnished before the hook runs, because the bootstrap thread may start reading
    // it before setup_app has even returned.
    StartWorld w;
    w.install_uv();
    w.install_engine();
    w.make_env();
    w.store_songs_dir(w.root() / "songs");

    ASSERT_TRUE(setup_app(w.app, w.update_world));
    ASSERT_TRUE(eventually([&] {
        // The emptiness check has to come first, as back() on an empty vector is undefined. Only
        // the start of the address is compared, since the port is not known in advance.
        auto calls = w.window_calls();
        return !calls.empty() && calls.back().starts_with("navigate http://127.0.0.1:");
    }));
    EXPECT_TRUE(w.app.server.running());
    EXPECT_FALSE(progress_error(w.app).has_value());
    EXPECT_EQ(w.app.startup.with([](const Progress& p) { return p.step; }), "engine");
    // After the editor the thread starts the update check: the world stays until it has run.
    EXPECT_TRUE(eventually([&] { return w.update_checks() == 1; }));
}

TEST(FitToWorkArea, TheOuterWindowShrinksToTheWorkAreaAndIsCentred) {
    // Frames: 2 x 37 (a title bar at scale 1), 2 x 69 (scale 2), 0 (no
    // window manager), 1 x 23 (odd, as a scale-2 theme may draw it).
    struct Case {
        const char* name;
        WorkArea area;
        PixelSize outer, inner;
        // No value means that the window already fits and is left alone. Otherwise a side that is
        // too long becomes the area minus the frame, and the other keeps its length and is
        // centred. In "origin and odd margins" the width is 1000 - 2 = 998, while the height of
        // 614 stays and the top is 50 + (700 - 651) / 2 = 74, rounded down.
        std::optional<Fit> expected;  // inner size, outer top-left
    } cases[] = {
        {"fits", {0, 0, 1920, 1080}, {1442, 957}, {1440, 920}, std::nullopt},
        {"exactly the work area", {0, 0, 1442, 957}, {1442, 957}, {1440, 920}, std::nullopt},
        {"1366x768 laptop", {0, 0, 1366, 768}, {1442, 957}, {1440, 920}, Fit{1364, 731, 0, 0}},
        {"800x600, the title bar stays on screen", {0, 0, 800, 600}, {1442, 957}, {1440, 920}, Fit{798, 563, 0, 0}},
        {"below the 800x480 minimum: 683x384 logical at scale 2", {0, 0, 1366, 768}, {2882, 1909}, {2880, 1840},
         Fit{1364, 699, 0, 0}},
        {"1600x900 at scale 2", {0, 0, 1600, 900}, {2882, 1909}, {2880, 1840}, Fit{1598, 831, 0, 0}},
        {"an odd frame", {0, 0, 1366, 768}, {2881, 1863}, {2880, 1840}, Fit{1365, 745, 0, 0}},
        {"no window manager: no frame", {0, 0, 1366, 768}, {1440, 920}, {1440, 920}, Fit{1366, 768, 0, 0}},
        {"narrower but not shorter", {0, 0, 1280, 1024}, {1442, 957}, {1440, 920}, Fit{1278, 920, 0, 33}},
        {"shorter but not narrower", {0, 0, 1920, 800}, {1442, 957}, {1440, 920}, Fit{1440, 763, 239, 0}},
        {"one pixel too wide", {0, 0, 1441, 1080}, {1442, 957}, {1440, 920}, Fit{1439, 920, 0, 61}},
        {"panel on top, second monitor", {1920, 27, 1366, 741}, {1442, 957}, {1440, 920}, Fit{1364, 704, 1920, 27}},
        {"origin and odd margins", {100, 50, 1000, 700}, {1203, 651}, {1201, 614}, Fit{998, 614, 100, 74}},
        {"monitor left of the primary", {-1366, 0, 1366, 768}, {1400, 700}, {1398, 663}, Fit{1364, 663, -1366, 34}},
        {"a frame larger than the screen keeps one pixel", {0, 0, 100, 100}, {400, 300}, {100, 100}, Fit{1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fit = fit_to_work_area(c.area, c.outer, c.inner);
        ASSERT_EQ(fit.has_value(), c.expected.has_value());
        // Both sides are known to be empty here, so there are no numbers to compare.
        if (!fit) continue;
        EXPECT_EQ(fit->width, c.expected->width);
        EXPECT_EQ(fit->height, c.expected->height);
        EXPECT_EQ(fit->x, c.expected->x);
        EXPECT_EQ(fit->y, c.expected->y);
        // The outer window lies inside the work area.
        const int frame_width = c.outer.width - c.inner.width, frame_height = c.outer.height - c.inner.height;
        // At the one-pixel minimum the frame alone can exceed the area, as in the last row, where
        // 1 + 300 is more than 100. The right and bottom edges cannot hold then, but the left and
        // top ones still must.
        if (fit->width > 1 && fit->height > 1) {
            EXPECT_LE(fit->x + fit->width + frame_width, c.area.x + c.area.width);
            EXPECT_LE(fit->y + fit->height + frame_height, c.area.y + c.area.height);
        }
        EXPECT_GE(fit->x, c.area.x);
        EXPECT_GE(fit->y, c.area.y);
    }
}

TEST(FitMainWindow, SetsTheInnerSizeThenThePosition) {
    FakeShell shell;
    App app(app_config(), shell);
    // The area starts 32 pixels down, so the expected top is 32 and not 0, and the height is 736 -
    // 37 = 699.
    shell.main->work_area = std::optional<WorkArea>(WorkArea{0, 32, 1366, 736});
    shell.main->outer = PixelSize{1442, 989};
    shell.main->inner = PixelSize{1440, 952};
    fit_main_window(app);
    EXPECT_EQ(shell.main->take_calls(), (std::vector<std::string>{"set_inner_size", "set_position"}));
    // Stops the test here if no size was stored, because the next lines dereference it.
    ASSERT_TRUE(shell.main->inner_size_set);
    EXPECT_EQ(shell.main->inner_size_set->width, 1364);
    EXPECT_EQ(shell.main->inner_size_set->height, 699);
    EXPECT_EQ(shell.main->position_set, (std::pair{0, 32}));
}

namespace {

// A window whose resize and move both fail.
class StubbornWindow : public FakeWindow {
public:
    // Records the request through the base class before failing, so the test can tell a refused
    // call from one that was not made.
    Status set_inner_size(PixelSize size) override {
        (void)FakeWindow::set_inner_size(size);
        return fail("cannot resize");
    }
    Status set_position(int x, int y) override {
        (void)FakeWindow::set_position(x, y);
        return fail("cannot move");
    }
};

}  // namespace

TEST(FitMainWindow, AFailedResizeStillMoves) {
    FakeShell shell;
    App app(app_config(), shell);
    auto window = std::make_shared<StubbornWindow>();
    // The window keeps the fake's own sizes, so this test relies on their being too large for
    // 1366x768.
    window->work_area = std::optional<WorkArea>(WorkArea{0, 0, 1366, 768});
    shell.main = window;
    fit_main_window(app);
    EXPECT_EQ(window->take_calls(), (std::vector<std::string>{"set_inner_size", "set_position"}));
}

TEST(FitMainWindow, SkipsWhenSomethingIsMissing) {
    // The members are Results so that a row can make one question fail. "On no monitor" differs
    // from "monitor unreadable": the question succeeds but its answer is empty. The rows with
    // something missing, save the unreadable and absent monitor, use an area of 800x600 that would
    // otherwise call for a resize.
    struct Case {
        const char* name;
        bool has_main;
        Result<std::optional<WorkArea>> area;
        Result<PixelSize> outer;
        Result<PixelSize> inner = PixelSize{1440, 952};
    } cases[] = {
        {"no main window", false, std::optional<WorkArea>(WorkArea{0, 0, 800, 600}), PixelSize{1442, 989}},
        {"monitor unreadable", true, fail("no monitor information"), PixelSize{1442, 989}},
        {"on no monitor", true, std::optional<WorkArea>(), PixelSize{1442, 989}},
        {"outer size unreadable", true, std::optional<WorkArea>(WorkArea{0, 0, 800, 600}), fail("no size")},
        {"inner size unreadable", true, std::optional<WorkArea>(WorkArea{0, 0, 800, 600}), PixelSize{1442, 989},
         fail("not realized")},
        {"fits", true, std::optional<WorkArea>(WorkArea{0, 0, 1920, 1080}), PixelSize{1442, 989}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        App app(app_config(), shell);
        // Set on a shell of its own in this round, so no recorded call or stored size carries over
        // from the row before.
        shell.has_main = c.has_main;
        shell.main->work_area = c.area;
        shell.main->outer = c.outer;
        shell.main->inner = c.inner;
        fit_main_window(app);
        EXPECT_TRUE(shell.main->take_calls().empty());
        EXPECT_FALSE(shell.main->inner_size_set);
        EXPECT_FALSE(shell.main->position_set);
    }
}
