#include <gtest/gtest.h>

#include "commands/prefs_text.hpp"

using namespace vondrel;
using nlohmann::json;

TEST(ParsePrefs, ReadsOneObjectAndNothingElse) {
    struct Case {
        const char* why;
        std::string text;
        Prefs expected;
    };
    const Case cases[] = {
        {"object", R"({"songs_dir": "/m", "gpu": true})", {{"gpu", true}, {"songs_dir", "/m"}}},
        {"surrounding white space", " \n{\"a\": 1}\n\t ", {{"a", 1}}},
        {"empty object", "{}", {}},
        {"nested values kept", R"({"x": {"b": [1, 2], "a": null}})",
         {{"x", json::parse(R"({"a": null, "b": [1, 2]})")}}},
        {"array", R"(["songs_dir", "/m"])", {}},
        {"string", R"("x")", {}},
        {"number", "3", {}},
        {"null", "null", {}},
        {"not json", "songs_dir=/m", {}},
        {"cut short", R"({"songs_dir": "/m")", {}},
        {"trailing garbage", R"({"a": 1} x)", {}},
        {"two objects", R"({"a": 1}{"b": 2})", {}},
        {"comment", "{\"a\": 1} // note", {}},
        {"empty", "", {}},
        {"not UTF-8 inside a string", "{\"a\": \"\xff\"}", {}},
        {"not UTF-8 outside strings", "{\"a\": 1}\xff", {}},
        {"too deeply nested", std::string(300, '[') + std::string(300, ']'), {}},
        {"deep nesting in a member", "{\"a\": " + std::string(400, '[') + std::string(400, ']') + "}", {}},
        {"brackets inside strings do not count", "{\"a\": \"" + std::string(400, '[') + "\"}",
         {{"a", std::string(400, '[')}}},
        {"later duplicate wins", R"({"a": 1, "a": 2})", {{"a", 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_prefs(c.text), c.expected) << c.why;
}

TEST(FormatPrefs, WritesTheExactFileForm) {
    struct Case {
        const char* why;
        Prefs prefs;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", {}, "{}"},
        {"one member", {{"songs_dir", "/home/u/Music/vondrel"}},
         "{\n  \"songs_dir\": \"/home/u/Music/vondrel\"\n}"},
        {"sorted, commas between",
         {{"songs_dir", "/m"}, {"gpu", true}, {"Zed", 1}},
         "{\n  \"Zed\": 1,\n  \"gpu\": true,\n  \"songs_dir\": \"/m\"\n}"},
        {"byte order of keys", {{"\xc3\xa9", 1}, {"z", 2}, {"_", 3}},
         "{\n  \"_\": 3,\n  \"z\": 2,\n  \"\xc3\xa9\": 1\n}"},
        {"escapes; non-ASCII kept",
         {{"songs_dir", "/m/\"q\"\\b\n\t\x01 Müsik ♫"}},
         "{\n  \"songs_dir\": \"/m/\\\"q\\\"\\\\b\\n\\t\\u0001 Müsik ♫\"\n}"},
        {"nested values follow the same form",
         {{"x", json::parse(R"({"b": [1, {}], "a": []})")}},
         "{\n  \"x\": {\n    \"a\": [],\n    \"b\": [\n      1,\n      {}\n    ]\n  }\n}"},
        {"numbers and null", {{"f", 1.5}, {"n", nullptr}, {"i", -3}},
         "{\n  \"f\": 1.5,\n  \"i\": -3,\n  \"n\": null\n}"},
    };
    for (const auto& c : cases) {
        auto text = format_prefs(c.prefs);
        ASSERT_TRUE(text) << c.why;
        EXPECT_EQ(*text, c.bytes) << c.why;
        EXPECT_EQ(parse_prefs(*text), c.prefs) << c.why;  // reads back
    }
}

TEST(FormatPrefs, RefusesTextThatIsNotUtf8) {
    EXPECT_FALSE(format_prefs({{"songs_dir", "/m/\xff"}}));
    EXPECT_FALSE(format_prefs({{"\xff", 1}}));
    EXPECT_FALSE(format_prefs({{"x", json::array({"ok", "\xc3"})}}));
}
