/*
 * Checks that UTF-8 text is lowered across several scripts, with signs and malformed bytes passing
 * through unchanged, and that locale names are folded to lower case with underscores.
 */
#include <clocale>

#include <gtest/gtest.h>

#include "i18n/language.hpp"
#include "i18n/text.hpp"

using namespace vondrel;

TEST(UnicodeLower, LowersLatinGreekCyrillicAndMore) {
    const std::pair<std::string, std::string> cases[] = {
        {"PT_BR", "pt_br"},
        {"ÀÉÎÕÜ ÆØ Þ", "àéîõü æø þ"},
        {"× ÷", "× ÷"},  // signs, not letters
        {"ŁÓDŹ ŠČŘ Ÿ", "łódź ščř ÿ"},
        {"İ", "i"},
        {"ΑΒΓ ΆΈΉ ΣΩ", "αβγ άέή σω"},
        {"РУССКИЙ ЁЇЄ", "русский ёїє"},
        {"ՀԱՅ", "հայ"},
        {"ẞ Ạ Ỳ", "ß ạ ỳ"},
        {"ＡＢＣ", "ａｂｃ"},
        {"already lower 日本語", "already lower 日本語"},
        {"bad\xff" "BYTE", "bad\xff" "byte"},
        {"cut\xc3", "cut\xc3"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unicode_lower(in), out) << in;
}

TEST(UnicodeLower, DoesNotDependOnTheProcessLocale) {
    // The string that setlocale returns may be overwritten by the next call, so it is copied
    // before the locale changes. The last line restores it, since later tests share this process.
    const char* before = std::setlocale(LC_ALL, nullptr);
    std::string saved = before ? before : "C";
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(unicode_lower("ÄÖÜ ΣΑ ЖЯ"), "äöü σα жя");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(NormaliseLocale, DashesBecomeUnderscoresAndCaseFolds) {
    EXPECT_EQ(normalise_locale("pt-BR"), "pt_br");
    EXPECT_EQ(normalise_locale("de_DE.UTF-8"), "de_de.utf_8");
    EXPECT_EQ(normalise_locale("sr-Cyrl-RS"), "sr_cyrl_rs");
}
