/*
 * Checks the three steps that settle the language: listing the catalogs in a folder, reading a
 * preference from JSON text, and matching candidates against the list. Having nothing to offer is
 * a normal result in each: an empty list, nullopt, or an empty string for English.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/files.hpp"
#include "i18n/language.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;

namespace {

// Candidates are tried in order, and chosen has the spelling found in available; why is printed
// when a case fails.
struct ChoiceCase {
    const char* why;
    std::vector<std::string> available;
    std::vector<std::string> candidates;
    std::string chosen;  // empty: English
};

}  // namespace

TEST(ChooseLanguage, FollowsTheCandidateRules) {
    // A full name is tried before its base: pt-BR takes pt_BR even if pt is listed first. The base
    // matches only a bare language, so pt_PT looks for pt and doesn't take pt_BR. A candidate with
    // base en ends the search in English, even with en_GB there or de still to come.
    const ChoiceCase cases[] = {
        {"exact match", {"de", "fr"}, {"fr"}, "fr"},
        {"no candidates", {"de"}, {}, ""},
        {"nothing available", {}, {"de"}, ""},
        {"file spelling is kept", {"pt_BR"}, {"pt-br"}, "pt_BR"},
        {"region and encoding fall back to the base", {"de"}, {"de_DE.UTF-8"}, "de"},
        {"full name before base", {"pt", "pt_BR"}, {"pt-BR"}, "pt_BR"},
        {"base only matches the bare language", {"pt_BR"}, {"pt_PT"}, ""},
        {"en stops the search", {"en_GB", "de"}, {"en", "de"}, ""},
        {"en_US stops even with en_GB present", {"en_GB"}, {"en_US"}, ""},
        {"EN_gb stops", {"en_GB"}, {"EN_gb"}, ""},
        {"en-US stops", {"en_GB", "de"}, {"en-US", "de"}, ""},
        {"unmatched candidate is skipped", {"de"}, {"fr-FR", "de-AT"}, "de"},
        {"fr skipped then en stops", {"de"}, {"fr-FR", "en-US", "de"}, ""},
        {"first in listing order", {"DE", "de"}, {"de"}, "DE"},
        {"case-insensitive file names", {"Zh_Hans"}, {"zh-hans"}, "Zh_Hans"},
        {"unicode case folding", {"ΕΛ"}, {"ελ"}, "ΕΛ"},
        {"empty candidate names nothing", {"", "de"}, {"", "de"}, "de"},
        {"english-like base is only en", {"eo"}, {"eo"}, "eo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_language(c.available, c.candidates), c.chosen) << c.why;
    }
}

TEST(LanguagePref, OnlyANonEmptyStringCounts) {
    // A wrong type, broken JSON or invalid UTF-8 gives no preference rather than an error.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"language": "de"})", "de"},
        {R"({"theme": "dark", "language": "pt-BR"})", "pt-BR"},
        {R"({"language": ""})", std::nullopt},
        {R"({"language": 7})", std::nullopt},
        {R"({"language": null})", std::nullopt},
        {R"({"theme": "dark"})", std::nullopt},
        {R"(["language", "de"])", std::nullopt},
        {R"({"language": "de")", std::nullopt},
        {"", std::nullopt},
        {"{\"language\": \"d\xff\"}", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(language_pref(text), expected) << text;
}

TEST(ListLanguages, TakesExactPoFilesInListingOrder) {
    test::TempDir dir;
    // The name has to end in exactly ".po" and be valid UTF-8. A file called just ".po" is listed
    // as an empty language, which choose_language passes over.
    for (const char* name : {"de.po", "pt_BR.po", "fr.PO", "it.pot", "readme.txt", "es.po.bak",
                             "\xff\xfe.po", ".po"}) {
        ASSERT_TRUE(write_file(dir / name, ""));
    }
    std::filesystem::create_directory(dir / "sub");
    auto languages = list_languages(dir.path());
    // The order of a folder listing depends on the file system, so it is sorted before comparing.
    std::ranges::sort(languages);
    EXPECT_EQ(languages, (std::vector<std::string>{"", "de", "pt_BR"}));
}

TEST(ListLanguages, MissingOrEmptyFolderGivesNothing) {
    test::TempDir dir;
    EXPECT_TRUE(list_languages(dir / "missing").empty());
    EXPECT_TRUE(list_languages({}).empty());
    EXPECT_TRUE(list_languages(dir.path()).empty());
}
