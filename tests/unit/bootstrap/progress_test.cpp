/*
 * Checks that progress edits the application's start-up record in place, so that a later JSON copy
 * shows the new step and the cleared detail, and that only the latest error is kept.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "bootstrap/progress.hpp"
#include "support/fake_shell.hpp"

using namespace vondrel;

TEST(ProgressHelper, ChangesTheSharedRecordAndASecondErrorReplacesTheFirst) {
    test::FakeShell shell;
    App app(app_config(), shell);
    progress(app, [](Progress& p) {
        p.detail = "Resolved";
        p.advance("engine");
        p.detail.clear();
    });
    set_progress_error(app, "first");
    set_progress_error(app, "second");
    auto j = app.startup.with([](const Progress& p) { return p.to_json(); });
    EXPECT_EQ(j["step"], "engine");
    EXPECT_EQ(j["detail"], "");
    EXPECT_EQ(j["error"], "second");
}
