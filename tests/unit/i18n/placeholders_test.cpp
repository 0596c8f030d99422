/*
 * Checks filling {name} placeholders from a list of pairs, each applied to the whole text in turn,
 * so the order of the pairs can change the result.
 */
#include <gtest/gtest.h>

#include "i18n/placeholders.hpp"

using namespace vondrel;

TEST(FillPlaceholders, ReplacesPairByPairLeftToRight) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* why;
        std::string text;
        Pairs values;
        std::string expected;
    };
    // For "{a}" with a=<{b}> and b=B, the first pass gives "<{b}>" and the second "<B>". In the
    // reverse case {a} appears only after its pass is over, and stays. Within a pass the search
    // goes on behind the inserted value.
    const Case cases[] = {
        {"one", "Details are in {path}", {{"path", "/tmp/x"}}, "Details are in /tmp/x"},
        {"repeated", "{path} and {path}", {{"path", "p"}}, "p and p"},
        {"two in order", "vondrel {version} (you have {current})",
         {{"version", "2"}, {"current", "1"}}, "vondrel 2 (you have 1)"},
        {"missing pair stays", "Can't use {path}: {error}", {{"path", "/x"}}, "Can't use /x: {error}"},
        {"unused pair", "no placeholders", {{"path", "/x"}}, "no placeholders"},
        {"later pair replaces inside earlier value", "{a}", {{"a", "<{b}>"}, {"b", "B"}}, "<B>"},
        {"earlier pair does not see later value", "{b}", {{"a", "A"}, {"b", "{a}"}}, "{a}"},
        {"value is not rescanned by its own pair", "{a}", {{"a", "{a}{a}"}}, "{a}{a}"},
        {"non-overlapping", "{{a}}", {{"a", "x"}}, "{x}"},
        {"empty value", "x{a}y", {{"a", ""}}, "xy"},
        {"unicode around", "«{name}»", {{"name", "Zoë"}}, "«Zoë»"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.values), c.expected) << c.why;
}
