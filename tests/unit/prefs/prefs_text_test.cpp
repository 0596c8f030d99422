/*
 * Checks the text side of the settings without touching a file. One route decodes a text into a
 * map and formats a map in the exact file form; the other edits a single member within a text and
 * carries the rest over as spelled, so that values the map cannot hold still survive. Paths have
 * an encoding of their own that takes bytes outside UTF-8 through a JSON string. Tables of inputs
 * with expected results drive most of the tests.
 */
#include <gtest/gtest.h>

#include "prefs/prefs_text.hpp"
#include "core/text.hpp"

using namespace vondrel;
using nlohmann::json;

TEST(ParsePrefs, ReadsOneObjectAndNothingElse) {
    struct Case {
        const char* why;
        std::string text;
        Prefs expected;
    };
    // Two kinds of failure differ here. A text that is not exactly one JSON object gives an empty
    // map, whereas in a sound object a member that cannot be represented is dropped alone: 1e999
    // is beyond a double's range of about 1.8e308, so {"a": 1e999, "b": 2} still yields b.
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
        {"nested array at the top", std::string(300, '[') + std::string(300, ']'), {}},
        {"deep nesting in a member is read",
         "{\"a\": " + std::string(400, '[') + std::string(400, ']') + ", \"b\": 1}",
         {{"a", json::parse(std::string(400, '[') + std::string(400, ']'))}, {"b", 1}}},
        {"a member out of range is left out", R"({"a": 1e999, "b": 2})", {{"b", 2}}},
        {"a lone surrogate is left out", R"({"\ud800": 1, "b": "\udc00", "c": 3})", {{"c", 3}}},
        {"escaped keys decoded", R"({"\u00e9\n": 1, "\ud83c\udfb5": 2})", {{"\xc3\xa9\n", 1}, {"\xf0\x9f\x8e\xb5", 2}}},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", {{"a", 1}}},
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
    // Keys are ordered by their bytes, not by alphabet: `Z` (0x5A) comes before `g` (0x67), and
    // `_` (0x5F) before `z` (0x7A), with the 0xC3 of a non-ASCII letter after both. Empty objects
    // and arrays stay on one line at every level.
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

TEST(FormatPrefs, RefusesTextThatIsNotUtf8AndDeepValues) {
    // Bad bytes are refused wherever they stand: in a value, in a key, or inside a nested array,
    // where \xc3 begins a character that never ends.
    EXPECT_FALSE(format_prefs({{"songs_dir", "/m/\xff"}}));
    EXPECT_FALSE(format_prefs({{"\xff", 1}}));
    EXPECT_FALSE(format_prefs({{"x", json::array({"ok", "\xc3"})}}));
    json deep = json::array();
    // Starting from one empty array, the loop adds kMaxPrefsDepth levels, so `deep` has one more
    // than the limit and deep[0] exactly the limit. With a limit of 2, [[[]]] would be refused and
    // [[]] accepted. The object around the value is not counted.
    for (int i = 0; i < kMaxPrefsDepth; ++i) deep = json::array({std::move(deep)});
    EXPECT_FALSE(format_prefs({{"x", deep}}));
    EXPECT_TRUE(format_prefs({{"x", deep[0]}}));
}

TEST(WithPref, KeepsEveryOtherMemberAsWritten) {
    // A scan that called itself once per bracket would need 100000 stack frames for this member.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* why;
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"no file", "", "{\n  \"gpu\": true\n}"},
        {"big and odd numbers",
         R"({"n": 12345678901234567890123, "z": -0, "e": 1E2, "f": 0.10000000000000000555, "songs_dir": "/m"})",
         "{\n  \"e\": 1E2,\n  \"f\": 0.10000000000000000555,\n  \"gpu\": true,\n"
         "  \"n\": 12345678901234567890123,\n  \"songs_dir\": \"/m\",\n  \"z\": -0\n}"},
        {"out of range numbers", R"({"big": 1e999})", "{\n  \"big\": 1e999,\n  \"gpu\": true\n}"},
        {"escapes and lone surrogates", R"({"\u0073ongs_dir": "\/m\u00e9\ud800", "\ud800": 1})",
         "{\n  \"gpu\": true,\n  \"\\u0073ongs_dir\": \"\\/m\\u00e9\\ud800\",\n  \"\\ud800\": 1\n}"},
        {"nested values as they were laid out", "{\"w\" :{\"b\":[1,2] ,\"a\":{}}\n,\"gpu\": false}",
         "{\n  \"gpu\": true,\n  \"w\": {\"b\":[1,2] ,\"a\":{}}\n}"},
        {"replaces the key however it was written", R"({"\u0067pu": 1, "gpu": 2})", "{\n  \"gpu\": true\n}"},
        {"nested far deeper than the limit", "{\"d\": " + deep + "}",
         "{\n  \"d\": " + deep + ",\n  \"gpu\": true\n}"},
        {"not an object", "[1]", "{\n  \"gpu\": true\n}"},
        {"not JSON", "{\"a\": 01}", "{\n  \"gpu\": true\n}"},
    };
    for (const auto& c : cases) {
        auto text = with_pref(c.text, "gpu", true);
        ASSERT_TRUE(text) << c.why;
        EXPECT_EQ(*text, c.bytes) << c.why;
    }
    // The written value takes the file form at its level.
    auto nested = with_pref(R"({"a": 1})", "w", json::parse(R"({"x": [1]})"));
    ASSERT_TRUE(nested);
    // Inner lines are indented from the member's own level: x gets four spaces and the 1 six,
    // while `a` keeps its raw text.
    EXPECT_EQ(*nested, "{\n  \"a\": 1,\n  \"w\": {\n    \"x\": [\n      1\n    ]\n  }\n}");
    // The new key and value must be UTF-8 even when the existing text is sound.
    EXPECT_FALSE(with_pref("{}", "songs_dir", "/m/\xff"));
    EXPECT_FALSE(with_pref("{}", "\xff", 1));
}

TEST(PathJsonText, EveryByteComesBackAndUtf8IsWrittenAsAnyString) {
    // Every byte but NUL, alone and between UTF-8 neighbours.
    for (int b = 1; b < 256; ++b) {
        // Alone, the byte sits at both ends of the string; between whole characters, it must not
        // be joined to either neighbour, nor spoil their decoding.
        for (const std::string& path : {std::string(1, static_cast<char>(b)),
                                        "/\xC3\xB6" + std::string(1, static_cast<char>(b)) + "\xE2\x82\xAC"}) {
            std::string text = path_json_text(path);
            EXPECT_EQ(path_from_json_text(text), path) << text;
            EXPECT_TRUE(is_utf8(text)) << text;
            if (is_utf8(path)) {
                // The arguments ask for one line with non-ASCII characters left unescaped, so a
                // valid path is indistinguishable from any other stored string.
                EXPECT_EQ(text, json(path).dump(-1, ' ', false)) << text;
            } else {
                // This is why load_prefs leaves out a path member with raw bytes, while
                // songs_folder_pref can still read it.
                EXPECT_TRUE(json::parse(text, nullptr, false).is_discarded())
                    << "a reader that refuses lone surrogates sees no value: " << text;
            }
        }
    }
    const std::pair<std::string, std::optional<std::string>> read[] = {
        {R"("/a\udc80\udcff")", "/a\x80\xFF"},
        {R"("\ud83c\udfb5")", "\xF0\x9F\x8E\xB5"},  // a pair is a character, not two bytes
        {R"("\udc7f")", std::nullopt},
        {R"("\udbff")", std::nullopt},
        {R"("a\u0000")", std::nullopt},
        {R"("/a" )", std::nullopt},
        {"42", std::nullopt},
    };
    for (const auto& [text, bytes] : read) EXPECT_EQ(path_from_json_text(text), bytes) << text;
}
