/*
 * Checks the byte-level text helpers: UTF-8 checking, decoding and repair, trimming, ASCII case
 * folding, and script literals made from text or JSON. Bytes that aren't UTF-8 are refused, kept
 * or replaced by U+FFFD, depending on the helper.
 */
#include <gtest/gtest.h>

#include "core/script_literal.hpp"
#include "core/text.hpp"

using namespace vondrel;

TEST(Text, Utf8CheckAndLossyDecoding) {
    EXPECT_TRUE(is_utf8("plain ü € 𝄞"));
    EXPECT_FALSE(is_utf8("bad \xff byte"));
    EXPECT_FALSE(is_utf8("\xed\xa0\x80"));  // a surrogate
    EXPECT_FALSE(is_utf8("\xc3"));          // cut short
    // The stray FF becomes EF BF BD, which is U+FFFD. The literal is split because "\xffb" would
    // read b as one more hex digit.
    EXPECT_EQ(utf8_lossy(std::string("a\xff") + "b"), std::string("a\xEF\xBF\xBD") + "b");
}

TEST(Text, TrimRemovesAsciiAndUnicodeSpace) {
    EXPECT_EQ(trim(" \t/home/x y \n"), "/home/x y");
    EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_EQ(trim("   "), "");
}

TEST(Text, TrimRemovesAsciiAndUnicodeSpaceOnly) {
    // Only the ends are trimmed, and invalid bytes count as text: a trailing FF stays.
    const std::pair<std::string, std::string> cases[] = {
        {" \t msgid \"x\" \r", "msgid \"x\""},
        {"\xC2\xA0x\xE3\x80\x80", "x"},
        {"\xE2\x80\x83word\xE2\x80\xA8", "word"},
        {"ü", "ü"},
        {"   ", ""},
        {"", ""},
        {"x\xff", "x\xff"},
        {"\xa0x", "\xa0x"},  // a lone continuation byte is not space
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(Text, DecodesCodePointsAndRefusesWhatIsNotUtf8) {
    struct Case {
        std::string bytes;
        char32_t cp;
        std::size_t len;
    };
    const Case cases[] = {
        {"a", U'a', 1},
        {std::string("\xC3\xBC") + "x", U'\u00FC', 2},
        {"\xE2\x82\xAC", U'\u20AC', 3},
        {"\xF0\x9D\x84\x9E", U'\U0001D11E', 4},
        {"", 0, 0},
        {"\xC0\xAF", 0, 0},          // overlong
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xE2\x82", 0, 0},          // cut short
    };
    for (const auto& c : cases) {
        auto [cp, len] = decode_utf8(c.bytes);
        EXPECT_EQ(len, c.len) << c.bytes;
        // Length 0 marks a refusal, and the code point is then left unchecked.
        if (len) EXPECT_EQ(cp, c.cp) << c.bytes;
        EXPECT_EQ(utf8_sequence(c.bytes), c.len) << c.bytes;
    }
    // One code point for each encoded length from 1 to 4 bytes goes through append_utf8 and back.
    for (char32_t cp : {U'a', U'\u00FC', U'\u20AC', U'\U0001D11E'}) {
        std::string out;
        append_utf8(out, cp);
        EXPECT_EQ(decode_utf8(out), std::make_pair(cp, out.size()));
    }
}

TEST(Text, AsciiCaseFoldLeavesOtherBytesAlone) {
    EXPECT_EQ(ascii_lower("File:///TMP/Ü"), "file:///tmp/Ü");
    EXPECT_EQ(ascii_lower("\xC3\x9C\xFF"), "\xC3\x9C\xFF");  // the process locale plays no part
    EXPECT_TRUE(equals_ignoring_case("LocalHost", "localhost"));
    EXPECT_TRUE(equals_ignoring_case("", ""));
    // The last bytes, 9C and BC, lie 20 hex apart like ASCII upper and lower case, so folding
    // without a range check would make them equal.
    EXPECT_FALSE(equals_ignoring_case("\xC3\x9C", "\xC3\xBC"));  // Ü and ü: not ASCII
    EXPECT_FALSE(equals_ignoring_case("inf", "infinity"));
    // EE is "n" (6E) with the top bit set, so a comparison that dropped that bit would see "nan"
    // twice.
    EXPECT_FALSE(equals_ignoring_case("nan", "na\xEE"));
}

TEST(ScriptLiteral, AnyTextBecomesAnAsciiStringLiteral) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"\");alert(1);(\"", "\"\\\");alert(1);(\\\"\""},
        {"Mus\xC3\xAFk \xE2\x80\xA8 line", "\"Mus\\u00efk \\u2028 line\""},
        {"bad \xFF byte", "\"bad \\ufffd byte\""},
        {"</script>\n", "\"</script>\\n\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(script_literal(in), out) << in;
    // A JSON value is written as JSON, not wrapped in a string. The cut-short C3 is replaced,
    // where the library's default dump would throw.
    EXPECT_EQ(script_literal(nlohmann::json{{"a", "\xC3"}}), "{\"a\":\"\\ufffd\"}");
}
