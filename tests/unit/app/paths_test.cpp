/*
 * Checks how the application turns the shell's resource, data and configuration folders into its
 * own paths, and where the files of a run lie below them. Most tests set the fixture shell's
 * answers and then resolve the folders again before looking at the result. Paths are only
 * composed, so the folders named here need not exist, and a folder that cannot be resolved comes
 * back as a result with an error text.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/paths.hpp"
#include "core/user_dirs.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
namespace fs = std::filesystem;

namespace {

// The shell is declared before the application, which is built on it, so it is also destroyed
// after it.
struct PathsTest : ::testing::Test {
    test::FakeShell shell;
    App app{app_config(), shell};

    // The folders as a handle built now would hold them.
    const Result<Paths>& resolved() {
        // Needed because app resolved its folders at construction, before the test body set the
        // shell's answers.
        app.folders = resolve_folders(app.config, shell);
        return paths(app);
    }
};

}  // namespace

// The resource folder gains a further "resources" level above app and bin, while the data folder
// gains only the application's identifier.
TEST_F(PathsTest, BuildsTheThreeFoldersFromTheResolver) {
    shell.resources = fs::path("/opt/vondrel/lib");
    shell.data = fs::path("/home/u/.local/share");
    auto p = resolved();
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->app_dir, fs::path("/opt/vondrel/lib/resources/app"));
    EXPECT_EQ(p->bin_dir, fs::path("/opt/vondrel/lib/resources/bin"));
    EXPECT_EQ(p->data_dir, fs::path("/home/u/.local/share/com.quorlane.vondrel"));
}

// The temporary folder starts empty, so a folder created as a side effect of resolving would show
// up in it.
TEST_F(PathsTest, CreatesNothing) {
    test::TempDir dir;
    shell.resources = dir / "res";
    shell.data = dir / "data";
    shell.config = dir / "config";
    ASSERT_TRUE(resolved());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(PathsTest, ResolverFailuresComeBackAsTheirText) {
    shell.resources = fail("no resource folder");
    EXPECT_EQ(resolved().error(), "no resource folder");
    shell.data = fail("unknown path");
    // Both folders fail now, and the text is still that of the resource folder.
    EXPECT_EQ(resolved().error(), "no resource folder") << "the resource folder's failure comes first";
    // With the resource folder back, the data folder's failure, which was there all along, becomes
    // visible.
    shell.resources = fs::path("/r");
    EXPECT_EQ(resolved().error(), "unknown path");
}

// Each folder stands on its own: one the resolver cannot give leaves the
// others, and what lies in them, in place.
TEST_F(PathsTest, AFolderThatCannotBeResolvedLeavesTheOthers) {
    struct Case {
        const char* name;
        Result<fs::path> resources, data, config;
    };
    // These are the good answers; each case below replaces exactly one of them with a failure.
    const Result<fs::path> resources = fs::path("/opt/vondrel/lib"), data = fs::path("/home/u/.local/share"),
                           config = fs::path("/home/u/.config");
    const Case cases[] = {
        {"no resource folder", fail("no resource folder"), data, config},
        {"no data folder", resources, fail("no data folder"), config},
        {"no configuration folder", resources, data, fail("no configuration folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.resources = c.resources;
        shell.data = c.data;
        shell.config = c.config;
        Folders f = resolve_folders(app.config, shell);
        EXPECT_EQ(f.resource_dir, c.resources);
        // The identifier is added only to a folder that was resolved. A failure must pass through
        // with its text unchanged.
        EXPECT_EQ(f.data_dir, c.data ? Result<fs::path>(*c.data / "com.quorlane.vondrel") : c.data);
        EXPECT_EQ(f.config_dir, c.config ? Result<fs::path>(*c.config / "com.quorlane.vondrel") : c.config);
        // The combined paths need the resource and data folders but not the configuration folder,
        // so of the three cases only the last one has them.
        EXPECT_EQ(f.paths.has_value(), c.resources && c.data);
    }
}

// The handle asks the shell once, when it is built: a resolver that changes
// its answer later changes nothing in this run.
TEST_F(PathsTest, ResolvedOnceWhenTheHandleIsBuilt) {
    // The fixture's application is already built, so this test needs a shell whose answers are in
    // place before construction.
    test::FakeShell fresh;
    fresh.resources = fs::path("/opt/vondrel/lib");
    fresh.data = fs::path("/home/u/.local/share");
    fresh.config = fs::path("/home/u/.config");
    App built(app_config(), fresh);
    // Two answers turn into failures and one into another valid folder, so a second look at the
    // shell would show either as an error or as a path under /elsewhere.
    fresh.resources = fail("gone");
    fresh.data = fs::path("/elsewhere");
    fresh.config = fail("gone");
    ASSERT_TRUE(paths(built));
    EXPECT_EQ(paths(built)->data_dir, fs::path("/home/u/.local/share/com.quorlane.vondrel"));
    EXPECT_EQ(translations_dir(built), fs::path("/home/u/.config/com.quorlane.vondrel/translations"));
}

// XDG_DATA_HOME counts only when it holds an absolute path. Unset, empty and relative values all
// fall back to .local/share below HOME, so "relative/data" gives the same folder as no value.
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
        // Stands in for the real environment, so the outcome does not depend on the variables of
        // the machine that runs the test.
        EnvReader env = [&](const std::string& name) -> std::optional<std::string> {
            if (name == "HOME") return "/home/u";
            if (name == "XDG_DATA_HOME") return c.xdg_data_home;
            return std::nullopt;
        };
        shell.data = user_data_dir(env);
        auto p = resolved();
        ASSERT_TRUE(p) << p.error();
        EXPECT_EQ(p->data_dir, c.expected) << c.xdg_data_home.value_or("(unset)");
    }
}

// translations_dir has no error to return: a configuration folder that cannot be resolved gives an
// empty path. The first half proves that the path was filled before, so the second half shows it
// being cleared.
TEST_F(PathsTest, TranslationsFolderOrEmpty) {
    shell.config = fs::path("/home/u/.config");
    (void)resolved();
    EXPECT_EQ(translations_dir(app), fs::path("/home/u/.config/com.quorlane.vondrel/translations"));
    shell.config = fail("unknown path");
    (void)resolved();
    EXPECT_TRUE(translations_dir(app).empty());
}

// Every place of a run, where the other programs (uv, the engine, the
// package build, the user) expect it.
TEST(Layout, NamesEveryPlace) {
    // The short roots show what each place hangs from: /r for resources, /d for data and /c for
    // configuration. The places whose functions begin with tree_ are relative, to be joined to the
    // top of an installed or unpacked tree.
    const Paths p{.app_dir = "/r/resources/app", .bin_dir = "/r/resources/bin", .data_dir = "/d"};
    const std::pair<fs::path, const char*> places[] = {
        {p.uv(), "/r/resources/bin/uv"},
        {p.engine_script(), "/r/resources/app/vondrel.py"},
        {p.shipped_locale_dir(), "/r/resources/app/vondrel/locale"},
        {p.env_dir(), "/d/env"},
        {p.python(), "/d/env/bin/python3"},
        {p.python_installs(), "/d/python"},
        {p.uv_cache(), "/d/uv-cache"},
        {p.engine_cache(), "/d/cache"},
        {p.engine_ui_prefs(), "/d/cache/ui-prefs.json"},
        {p.logs_dir(), "/d/logs"},
        {p.setup_log(), "/d/logs/setup.log"},
        {p.server_log(), "/d/logs/server.log"},
        {engine_port_file("/d"), "/d/engine-port"},
        {web_data_dir("/d"), "/d/web/data"},
        {web_cache_dir("/d"), "/d/web/cache"},
        {download_journal("/d"), "/d/downloads-in-progress"},
        {prefs_file_in("/c"), "/c/prefs.json"},
        {translations_in("/c"), "/c/translations"},
        {engine_project_in("/r"), "/r/resources/app"},
        {shipped_bin_in("/r"), "/r/resources/bin"},
        {tree_program(), "bin/vondrel"},
        {tree_resource_dir(), "lib/vondrel"},
        {tree_bundle_type(), "lib/vondrel/bundle-type"},
        {tree_installed_files(), "lib/vondrel/installed-files"},
        {tree_engine_script(), "lib/vondrel/resources/app/vondrel.py"},
    };
    for (const auto& [place, expected] : places) EXPECT_EQ(place, fs::path(expected));
}
