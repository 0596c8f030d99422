/*
 * Checks how the app chooses a language and loads its messages. The saved preference comes first,
 * then the platform locales, and both are matched against the .po files in the engine's and the
 * user's folders. load_catalog reads the files afresh on each call, while lookups such as tr go
 * through a copy cached in app.translations until reset_catalog drops it. A fake shell supplies
 * the paths and locales, so a test sets these and writes its files before the first lookup.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/app.hpp"
#include "core/files.hpp"
#include "i18n/load_catalog.hpp"
#include "i18n/tr.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
namespace fs = std::filesystem;

namespace {

// The engine's locale folder, the user's translations folder and the
// engine's preferences, all under one temporary folder.
struct CatalogTest : ::testing::Test {
    test::TempDir dir;
    test::FakeShell shell;
    // Members are built in declaration order, so the shell exists before app is given it.
    App app{app_config(), shell};

    CatalogTest() {
        shell.resources = dir / "res";
        shell.data = dir / "data";
        shell.config = dir / "config";
        // Resolved here because app was built before the shell had its paths. A test that changes
        // a shell path later has to resolve them again.
        app.folders = resolve_folders(app.config, shell);
    }
    // These three paths spell out the layout that the resolved folders are expected to have.
    fs::path locale_dir() { return dir / "res/resources/app/vondrel/locale"; }
    fs::path user_dir() { return dir / "config/com.quorlane.vondrel/translations"; }
    fs::path ui_prefs() { return dir / "data/com.quorlane.vondrel/cache/ui-prefs.json"; }

    // A failed ASSERT returns from put alone: the test is marked as failed but its body goes on.
    void put(const fs::path& file, const std::string& text) {
        ASSERT_TRUE(create_dir_all(file.parent_path()));
        ASSERT_TRUE(write_file(file, text));
    }
    // One .po entry. The texts go in unescaped, so they can't hold quotes or backslashes; the
    // blank line at the end lets entries be joined with +.
    static std::string entry(const std::string& id, const std::string& str) {
        return "msgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
    }
};

}  // namespace

TEST_F(CatalogTest, NoCatalogsMeansEnglish) {
    shell.locales = {"de_DE.UTF-8"};
    auto c = load_catalog(app);
    EXPECT_EQ(c.language, "");
    EXPECT_TRUE(c.messages.empty());
    EXPECT_EQ(tr(app, "Songs"), "Songs");
    // English is an empty language in the catalog but "en" in the answer.
    EXPECT_EQ(translations_answer(app).dump(), R"({"language":"en","messages":{}})");
}

TEST_F(CatalogTest, UnresolvableFoldersMeanEnglish) {
    put(locale_dir() / "de.po", entry("Songs", "Lieder"));
    shell.locales = {"de"};
    // One failing folder is enough: de.po is in place and wanted, yet the result is English.
    shell.data = fail("unknown path");
    app.folders = resolve_folders(app.config, shell);
    EXPECT_EQ(load_catalog(app).language, "");
}

TEST_F(CatalogTest, PlatformLocaleChoosesAndLoadsTheCatalog) {
    put(locale_dir() / "de.po", entry("Songs", "Lieder") + entry("Help", "Hilfe"));
    shell.locales = {"de_DE.UTF-8"};
    auto c = load_catalog(app);
    // There is no de_DE file, so the locale falls back to its base, and the language is named
    // after the file.
    EXPECT_EQ(c.language, "de");
    EXPECT_EQ(c.messages, (std::unordered_map<std::string, std::string>{
                              {"Songs", "Lieder"}, {"Help", "Hilfe"}}));
}

TEST_F(CatalogTest, PreferenceComesBeforeThePlatformLocales) {
    put(locale_dir() / "de.po", entry("Songs", "Lieder"));
    put(locale_dir() / "fr.po", entry("Songs", "Chansons"));
    shell.locales = {"de"};
    put(ui_prefs(), R"({"language": "fr", "theme": "dark"})");
    EXPECT_EQ(load_catalog(app).language, "fr");
    // An empty preference or a broken file counts as none, and the platform locale decides.
    put(ui_prefs(), R"({"language": ""})");
    EXPECT_EQ(load_catalog(app).language, "de");
    put(ui_prefs(), "not json");
    EXPECT_EQ(load_catalog(app).language, "de");
    // An English preference ends the search, so the platform's "de" is not tried.
    put(ui_prefs(), R"({"language": "en-US"})");
    EXPECT_EQ(load_catalog(app).language, "");
}

TEST_F(CatalogTest, EnglishPreferenceStopsEvenWhenAnEnglishCatalogExists) {
    put(locale_dir() / "en_GB.po", entry("Color", "Colour"));
    put(locale_dir() / "de.po", entry("Songs", "Lieder"));
    shell.locales = {"en_US.UTF-8", "de_DE"};
    // en_US comes first and stops the search, so neither en_GB nor the later de_DE is taken.
    EXPECT_EQ(load_catalog(app).language, "");
}

TEST_F(CatalogTest, TranslationsFolderAloneServes) {
    // The locale folder is never created here, and its absence doesn't matter.
    put(user_dir() / "de.po", entry("Songs", "Lieder"));
    shell.locales = {"de"};
    auto c = load_catalog(app);
    EXPECT_EQ(c.language, "de");
    EXPECT_EQ(c.messages.at("Songs"), "Lieder");
}

TEST_F(CatalogTest, TranslationsFolderOverridesEntryByEntry) {
    put(locale_dir() / "de.po", entry("Songs", "Lieder") + entry("Help", "Hilfe"));
    put(user_dir() / "de.po", entry("Songs", "Songs (meine)") + entry("Cancel", "Abbrechen"));
    shell.locales = {"de"};
    auto c = load_catalog(app);
    // The files are merged by msgid: Songs is in both and the user's text wins, Help comes from
    // the engine's file and Cancel from the user's.
    EXPECT_EQ(c.messages, (std::unordered_map<std::string, std::string>{
                              {"Songs", "Songs (meine)"}, {"Help", "Hilfe"}, {"Cancel", "Abbrechen"}}));
}

TEST_F(CatalogTest, ChosenSpellingIsReadFromBothFolders) {
    put(locale_dir() / "pt_BR.po", entry("Songs", "Músicas"));
    put(user_dir() / "pt_BR.po", entry("Help", "Ajuda"));
    // Matching ignores case and the difference between "-" and "_". The file's spelling, pt_BR, is
    // then the one used for both folders and in the answer.
    shell.locales = {"pt-br"};
    auto answer = translations_answer(app);
    EXPECT_EQ(answer.dump(), R"({"language":"pt_BR","messages":{"Help":"Ajuda","Songs":"Músicas"}})");
}

TEST_F(CatalogTest, UnreadableOrNonUtf8FilesAreSkipped) {
    // One bad byte drops the whole file but not the language, because the choice goes by file
    // names. The user's file still adds its entry.
    put(locale_dir() / "de.po", "msgid \"Songs\"\nmsgstr \"Lieder\xff\"\n");
    put(user_dir() / "de.po", entry("Help", "Hilfe"));
    shell.locales = {"de"};
    auto c = load_catalog(app);
    EXPECT_EQ(c.language, "de");
    EXPECT_EQ(c.messages, (std::unordered_map<std::string, std::string>{{"Help", "Hilfe"}}));
}

TEST_F(CatalogTest, FolderNamedLikeACatalogGivesTheLanguageWithoutMessages) {
    // A folder passes the choice by name in the same way, and then has no text to give.
    ASSERT_TRUE(create_dir_all(locale_dir() / "de.po"));
    shell.locales = {"de"};
    auto c = load_catalog(app);
    EXPECT_EQ(c.language, "de");
    EXPECT_TRUE(c.messages.empty());
}

TEST_F(CatalogTest, UpperCaseEndingIsNotACatalog) {
    // The ending has to match exactly, although the language before it is matched without regard
    // to case.
    put(locale_dir() / "de.PO", entry("Songs", "Lieder"));
    shell.locales = {"de"};
    EXPECT_EQ(load_catalog(app).language, "");
}

TEST_F(CatalogTest, CatalogIsCachedUntilReset) {
    put(locale_dir() / "de.po", entry("Songs", "Lieder"));
    put(locale_dir() / "fr.po", entry("Songs", "Chansons"));
    shell.locales = {"de"};
    EXPECT_EQ(tr(app, "Songs"), "Lieder");
    put(ui_prefs(), R"({"language": "fr"})");
    EXPECT_EQ(tr(app, "Songs"), "Lieder");  // cached
    // The next lookup now reads the preference again and finds fr.
    reset_catalog(app);
    EXPECT_EQ(translations_answer(app)["language"], "fr");
    EXPECT_EQ(tr(app, "Songs"), "Chansons");
}

TEST_F(CatalogTest, EnglishIsCachedToo) {
    shell.locales = {"en"};
    EXPECT_EQ(tr(app, "Songs"), "Songs");
    // English has no messages, so the cache has to tell "loaded and empty" from "not loaded", or
    // each lookup would search the folders again.
    EXPECT_TRUE(app.translations.with([](auto& cached) { return cached.has_value(); }));
}

TEST_F(CatalogTest, RacingFirstLookupsAgree) {
    put(locale_dir() / "de.po", entry("Songs", "Lieder"));
    shell.locales = {"de"};
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // i is captured by value because the loop changes it while threads run. Each thread writes
        // only its own element of a vector that no longer grows, so no lock is needed.
        threads.emplace_back([&, i] { seen[i] = tr(app, "Songs"); });
    }
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, "Lieder");
}

TEST_F(CatalogTest, TrWithSubstitutesInTheTranslation) {
    put(locale_dir() / "de.po",
        entry("Details are in {path}", "Einzelheiten in {path} (siehe {path})") +
            entry("vondrel {version} is available (you have {current}).",
                  "Version {version} ist da."));
    EXPECT_EQ(tr_with(app, "Details are in {path}", {{"path", "/tmp/x"}}), "Details are in /tmp/x");
    // The lookup above has cached English; without the reset the locale set next would go unseen.
    reset_catalog(app);
    shell.locales = {"de"};
    EXPECT_EQ(tr_with(app, "Details are in {path}", {{"path", "/tmp/x"}}),
              "Einzelheiten in /tmp/x (siehe /tmp/x)");
    // Values are filled into the translation, not the English text, so {current}, which the
    // translation leaves out, is simply not used.
    EXPECT_EQ(tr_with(app, "vondrel {version} is available (you have {current}).",
                      {{"version", "2.0"}, {"current", "1.1"}}),
              "Version 2.0 ist da.");
}
