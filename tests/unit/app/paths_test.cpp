#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/paths.hpp"
#include "core/user_dirs.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
namespace fs = std::filesystem;

namespace {

struct PathsTest : ::testing::Test {
    test::FakeShell shell;
    App app{app_config(), shell};
};

}  // namespace

TEST_F(PathsTest, BuildsTheThreeFoldersFromTheResolver) {
    shell.resources = fs::path("/opt/vondrel/lib");
    shell.data = fs::path("/home/u/.local/share");
    auto p = paths(app);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->app_dir, fs::path("/opt/vondrel/lib/resources/app"));
    EXPECT_EQ(p->bin_dir, fs::path("/opt/vondrel/lib/resources/bin"));
    EXPECT_EQ(p->data_dir, fs::path("/home/u/.local/share/com.quorlane.vondrel"));
}

TEST_F(PathsTest, CreatesNothing) {
    test::TempDir dir;
    shell.resources = dir / "res";
    shell.data = dir / "data";
    ASSERT_TRUE(paths(app));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(PathsTest, ResolverFailuresComeBackAsTheirText) {
    shell.resources = fail("no resource folder");
    EXPECT_EQ(paths(app).error(), "no resource folder");
    shell.resources = fs::path("/r");
    shell.data = fail("unknown path");
    EXPECT_EQ(paths(app).error(), "unknown path");
}

TEST_F(PathsTest, DataFolderFollowsXdgDataHome) {
    struct Case {
        std::optional<std::string> xdg_data_home;
        fs::path expected;
    };
    const Case cases[] = {
        {std::nullopt, "/home/u/.local/share/com.quorlane.vondrel"},
        {"", "/home/u/.local/share/com.quorlane.vondrel"},
        {"/srv/data", "/srv/data/com.quorlane.vondrel"},
        {"relative/data", "/home/u/.local/share/com.quorlane.vondrel"},
    };
    for (const auto& c : cases) {
        EnvReader env = [&](const std::string& name) -> std::optional<std::string> {
            if (name == "HOME") return "/home/u";
            if (name == "XDG_DATA_HOME") return c.xdg_data_home;
            return std::nullopt;
        };
        shell.data = user_data_dir(env);
        auto p = paths(app);
        ASSERT_TRUE(p) << p.error();
        EXPECT_EQ(p->data_dir, c.expected) << c.xdg_data_home.value_or("(unset)");
    }
}

TEST_F(PathsTest, TranslationsFolderOrEmpty) {
    shell.config = fs::path("/home/u/.config");
    EXPECT_EQ(translations_dir(app), fs::path("/home/u/.config/com.quorlane.vondrel/translations"));
    shell.config = fail("unknown path");
    EXPECT_TRUE(translations_dir(app).empty());
}
