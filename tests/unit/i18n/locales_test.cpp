/*
 * Checks which locale names are taken from environment variables, and in what order: the LANGUAGE
 * entries, then one locale from LC_ALL, LC_MESSAGES or LANG, whichever is first set and not empty.
 * The variables come from a map through a callback, so the process's own environment plays no
 * part.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/locales.hpp"

using namespace vondrel;

TEST(PreferredLocalesFromEnv, FollowsGettextPrecedence) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* why;
        Env env;
        std::vector<std::string> expected;
    };
    // LANGUAGE counts only beside a locale other than C or POSIX: with LANGUAGE=fr, LANG=C gives
    // nothing, but LANG=C.UTF-8 gives fr and then C.UTF-8.
    const Case cases[] = {
        {"nothing set", {}, {}},
        {"LANG", {{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
        {"LC_MESSAGES over LANG", {{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}}, {"fr_FR"}},
        {"LC_ALL over all", {{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "it_IT"}},
         {"it_IT"}},
        {"empty LC_ALL is unset", {{"LC_ALL", ""}, {"LANG", "de_DE"}}, {"de_DE"}},
        {"LANGUAGE list first", {{"LANGUAGE", "pt_BR:pt:en"}, {"LANG", "de_DE.UTF-8"}},
         {"pt_BR", "pt", "en", "de_DE.UTF-8"}},
        {"LANGUAGE empty entries skipped", {{"LANGUAGE", ":fr::de:"}, {"LANG", "it_IT"}},
         {"fr", "de", "it_IT"}},
        {"LANGUAGE C entries skipped", {{"LANGUAGE", "C:fr:POSIX"}, {"LANG", "it_IT"}}, {"fr", "it_IT"}},
        {"LANGUAGE ignored under C", {{"LANGUAGE", "fr"}, {"LANG", "C"}}, {}},
        {"LANGUAGE ignored under POSIX", {{"LANGUAGE", "fr"}, {"LC_ALL", "POSIX"}}, {}},
        {"LANGUAGE ignored without a locale", {{"LANGUAGE", "fr"}}, {}},
        {"C.UTF-8 is not plain C", {{"LANGUAGE", "fr"}, {"LANG", "C.UTF-8"}}, {"fr", "C.UTF-8"}},
        {"LC_ALL C hides LANG", {{"LC_ALL", "C"}, {"LANG", "de_DE"}}, {}},
        {"empty LANGUAGE", {{"LANGUAGE", ""}, {"LANG", "de_DE"}}, {"de_DE"}},
        {"repeats dropped", {{"LANGUAGE", "de_DE:de_DE"}, {"LANG", "de_DE"}}, {"de_DE"}},
    };
    for (const auto& c : cases) {
        // An absent variable gives nullopt and an empty one "", and the expected results treat
        // both as unset.
        EnvReader env = [&](const std::string& name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(preferred_locales_from_env(env), c.expected) << c.why;
    }
}
