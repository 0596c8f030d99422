/*
 * Checks the reader that splits the text of a JSON object into its members, keeping keys and
 * values in their written form, and the writer that joins them again. One table fixes which texts
 * count as an object at all.
 */
#include <gtest/gtest.h>

#include "prefs/prefs_members.hpp"

using namespace vondrel;

TEST(ObjectMemberTexts, FollowsTheJsonGrammar) {
    struct Case {
        const char* text;
        bool object;
    };
    const Case cases[] = {
        {R"({})", true},
        {" \t\r\n{ } \n", true},
        {R"({"a": [1, -0.5e+3, 2E-2, true, false, null, "x", {}, [], {"b": [{}]}]})", true},
        {R"({"a": "\" \\ \/ \b \f \n \r \t \u00E9 \ud83c\udfb5 \udc00"})", true},
        {"{\"a\": \"\xc3\xa9\"}", true},
        {"\xEF\xBB\xBF{}", true},
        {"", false},
        {"[]", false},
        {R"("{}")", false},
        {R"({"a": 1} {})", false},
        {R"({"a": 1}])", false},
        {R"({"a"})", false},
        {R"({"a" 1})", false},
        {R"({a: 1})", false},
        {R"({'a': 1})", false},
        {R"({"a": 1,})", false},
        {R"({"a": [1,]})", false},
        {R"({"a": [1 2]})", false},
        {R"({"a": {"b" 1}})", false},
        {R"({"a": {"b": 1,}})", false},
        {R"({"a": [})", false},
        {R"({"a": {]})", false},
        {R"({"a": [1})", false},
        {R"({"a": 01})", false},
        {R"({"a": 1.})", false},
        {R"({"a": .5})", false},
        {R"({"a": +1})", false},
        {R"({"a": 1e})", false},
        {R"({"a": -})", false},
        {R"({"a": tru})", false},
        {R"({"a": NaN})", false},
        {R"({"a": Infinity})", false},
        {R"({"a": "\q"})", false},
        {R"({"a": "\u12g4"})", false},
        {R"({"a": "\u12"})", false},
        {"{\"a\": \"\x01\"}", false},
        {"{\"a\": \"\xff\"}", false},
        {"{\"a\": \"\xc3\"}", false},
        {"{\"a\": 1}\xff", false},
        {R"({"a": "open})", false},
        {R"({"a": 1} // note)", false},
        {"{\"a\": 1}\x0b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(object_member_texts(c.text).has_value(), c.object) << c.text;
    }
}

TEST(ObjectMemberTexts, KeepsKeysAndValuesAsWritten) {
    // Space around a value is dropped but space inside it is kept, and the long number keeps
    // digits that a double could not hold.
    auto members = object_member_texts("{ \"b\" :\t[1 , 2]\n, \"\\u0061\":12345678901234567890123 ,\"a\" : \"x\\/\"}");
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 2u);  // "\u0061" and "a" are the same key; the later wins
    EXPECT_EQ(members->at("a").key, "\"a\"");
    EXPECT_EQ(members->at("a").value, "\"x\\/\"");
    EXPECT_EQ(members->at("b").key, "\"b\"");
    EXPECT_EQ(members->at("b").value, "[1 , 2]");
    // Members are written in key order, so "a" comes before "b" although the input began with "b".
    EXPECT_EQ(write_member_texts(*members), "{\n  \"a\": \"x\\/\",\n  \"b\": [1 , 2]\n}");
    EXPECT_EQ(write_member_texts({}), "{}");
}

TEST(ObjectMemberTexts, AnyDepthWithoutRecursion) {
    // A million nested arrays: a parser using one call per level would be likely to overflow the
    // stack.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    auto members = object_member_texts("{\"d\": " + deep + "}");
    ASSERT_TRUE(members);
    EXPECT_EQ(members->at("d").value, deep);
    // Both texts have one closing bracket too many, the first by adding one and the second by
    // losing an opening one.
    EXPECT_FALSE(object_member_texts("{\"d\": " + deep + "]}"));
    EXPECT_FALSE(object_member_texts("{\"d\": " + deep.substr(1) + "}"));
}
