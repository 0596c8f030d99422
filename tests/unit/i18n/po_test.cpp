/*
 * Checks the reader of gettext translation text and its helper that decodes one quoted value. A
 * row of kPoCases becomes a named test: parse_po turns the text into a table and fills a separate
 * list of msgids that were too long, and both are compared exactly, so a surplus entry fails as
 * surely as a missing one. The length limit is probed with strings built from kMaxPoText before
 * the table. Unquote has a smaller table of its own, run in a single test.
 */
#include <gtest/gtest.h>

#include "i18n/po.hpp"

using namespace vondrel;

namespace {

// One input with its full outcome. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores. Rows that leave out too_long expect an empty
// report.
struct PoCase {
    const char* name;
    std::string text;
    MessageTable expected;
    std::vector<std::string> too_long = {};  // the msgids reported as too long
};

class ParsePo : public ::testing::TestWithParam<PoCase> {};

TEST_P(ParsePo, KeepsExactlyTheSettledEntries) {
    std::vector<std::string> too_long;
    EXPECT_EQ(parse_po(GetParam().text, &too_long), GetParam().expected);
    EXPECT_EQ(too_long, GetParam().too_long);
}

// Writes the value between the quotes as it stands, without escaping it. The row built from
// kEscaped relies on this: its backslashes must reach the parser untouched.
std::string quoted(std::string_view keyword, const std::string& value) {
    return std::string(keyword) + " \"" + value + "\"\n";
}

// These strings must stay above kPoCases: objects of one source file are initialised from top to
// bottom, and the table copies them while it is being built.
const std::string kAtBound(kMaxPoText, 'x');
const std::string kOverBound(kMaxPoText + 1, 'x');
// One such piece fits the bound, but two joined do not: with a bound of 2048 a piece has 1025
// bytes and the pair 2050.
const std::string kHalfBound(kMaxPoText / 2 + 1, 'x');
// Escapes count by what they decode to: 2 * 2048 raw bytes that decode to 2048.
const std::string kEscaped = [] {
    std::string out;
    // A round adds two raw bytes, a backslash and an n. With a bound of 2048 that makes 1024
    // rounds and 2048 raw bytes; the row that uses the string joins it twice, giving 4096 raw
    // bytes that decode to exactly 2048 newlines.
    for (std::size_t i = 0; i < kMaxPoText / 2; ++i) out += "\\n";
    return out;
}();

// Many rows end in an entry that must survive, which shows that a dropped entry does not take its
// neighbour along. In the rows with a stray "c" line, the comment before it has already settled
// the entry, so the translation stays "b" and does not become "bc".
const PoCase kPoCases[] = {
    {"plain", "msgid \"Songs\"\nmsgstr \"Lieder\"\n", {{"Songs", "Lieder"}}},
    {"no_newline_at_end", "msgid \"Songs\"\nmsgstr \"Lieder\"", {{"Songs", "Lieder"}}},
    {"header_is_not_stored",
     "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
     "msgid \"Help\"\nmsgstr \"Hilfe\"\n",
     {{"Help", "Hilfe"}}},
    {"fuzzy_is_dropped",
     "#, fuzzy\nmsgid \"Help\"\nmsgstr \"Hilfe\"\n\nmsgid \"Songs\"\nmsgstr \"Lieder\"\n",
     {{"Songs", "Lieder"}}},
    {"fuzzy_among_other_flags", "#, c-format, fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n", {}},
    {"flags_without_fuzzy_clear_it",
     "#, fuzzy\n#, c-format\nmsgid \"a\"\nmsgstr \"b\"\n", {{"a", "b"}}},
    {"fuzzy_mark_ends_with_its_entry",
     "#, fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n\nmsgid \"c\"\nmsgstr \"d\"\n", {{"c", "d"}}},
    {"empty_msgstr_is_dropped", "msgid \"Help\"\nmsgstr \"\"\n", {}},
    {"plural_is_dropped",
     "msgid \"%d song\"\nmsgid_plural \"%d songs\"\nmsgstr[0] \"%d Lied\"\nmsgstr[1] \"%d Lieder\"\n\n"
     "msgid \"Help\"\nmsgstr \"Hilfe\"\n",
     {{"Help", "Hilfe"}}},
    {"context_is_dropped",
     "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"Öffnen\"\n\nmsgid \"Help\"\nmsgstr \"Hilfe\"\n",
     {{"Help", "Hilfe"}}},
    {"obsolete_entries_are_comments",
     "#~ msgid \"Old\"\n#~ msgstr \"Alt\"\nmsgid \"New\"\nmsgstr \"Neu\"\n", {{"New", "Neu"}}},
    {"continuation_lines_join",
     "msgid \"\"\n\"Hello \"\n\"world\"\nmsgstr \"\"\n\"Hallo \"\n\"Welt\"\n",
     {{"Hello world", "Hallo Welt"}}},
    {"comment_line_ends_an_entry",
     "msgid \"a\"\nmsgstr \"b\"\n# next\nmsgid \"c\"\nmsgstr \"d\"\n", {{"a", "b"}, {"c", "d"}}},
    {"comment_line_ends_an_entry_before_the_next_ones_flags",
     "msgid \"a\"\nmsgstr \"b\"\n#, fuzzy\nmsgid \"c\"\nmsgstr \"d\"\n", {{"a", "b"}}},
    {"comment_line_ends_an_entry_so_no_line_continues_it",
     "msgid \"a\"\nmsgstr \"b\"\n# note\n\"c\"\n", {{"a", "b"}}},
    {"obsolete_lines_end_an_entry",
     "msgid \"a\"\nmsgstr \"b\"\n#~ msgid \"x\"\n\"c\"\n", {{"a", "b"}}},
    {"a_new_msgid_ends_an_entry", "msgid \"a\"\nmsgstr \"b\"\nmsgid \"c\"\nmsgstr \"d\"\n",
     {{"a", "b"}, {"c", "d"}}},
    {"crlf_line_ends", "msgid \"a\"\r\nmsgstr \"b\"\r\n\r\nmsgid \"c\"\r\nmsgstr \"d\"\r\n",
     {{"a", "b"}, {"c", "d"}}},
    {"indented_lines_are_trimmed", "  msgid \"a\"  \n\tmsgstr \"b\"\t\n", {{"a", "b"}}},
    {"keyword_followed_by_a_tab_is_ignored", "msgid\t\"a\"\nmsgstr \"b\"\n", {}},
    {"msgstr_followed_by_a_tab_is_ignored", "msgid \"a\"\nmsgstr\t\"b\"\n", {}},
    {"later_duplicate_wins", "msgid \"a\"\nmsgstr \"1\"\n\nmsgid \"a\"\nmsgstr \"2\"\n", {{"a", "2"}}},
    {"unquoted_value_is_empty", "msgid a\nmsgstr \"b\"\n", {}},
    {"escapes_are_decoded", "msgid \"Say \\\"hi\\\"\\n\"\nmsgstr \"Sag \\\"hallo\\\"\\n\"\n",
     {{"Say \"hi\"\n", "Sag \"hallo\"\n"}}},
    {"continuation_without_a_field_is_ignored", "\"stray\"\nmsgid \"a\"\nmsgstr \"b\"\n",
     {{"a", "b"}}},
    {"continuation_after_plural_is_ignored",
     "msgid \"a\"\nmsgid_plural \"as\"\n\"more\"\nmsgstr \"b\"\n", {}},
    {"unknown_lines_are_ignored", "garbage here\nmsgid \"a\"\nmsgstr \"b\"\nmsgstr_x \"c\"\n",
     {{"a", "b"}}},
    {"empty_text", "", {}},
    {"translation_at_the_bound_is_kept", quoted("msgid", "a") + quoted("msgstr", kAtBound), {{"a", kAtBound}}},
    {"translation_over_the_bound_is_ignored",
     quoted("msgid", "a") + quoted("msgstr", kOverBound) + "\n" + quoted("msgid", "b") + quoted("msgstr", "c"),
     {{"b", "c"}},
     {"a"}},
    {"bound_holds_across_continuation_lines",
     quoted("msgid", "a") + "msgstr \"\"\n\"" + kHalfBound + "\"\n\"" + kHalfBound + "\"\n" + quoted("msgid", "b") +
         quoted("msgstr", "c"),
     {{"b", "c"}},
     {"a"}},
    {"escapes_count_as_what_they_decode_to",
     quoted("msgid", "a") + quoted("msgstr", kEscaped + kEscaped.substr(0, kMaxPoText)),
     {{"a", std::string(kMaxPoText, '\n')}}},
    {"msgid_over_the_bound_is_ignored_and_reported_by_its_beginning",
     quoted("msgid", kOverBound) + quoted("msgstr", "b"), {}, {std::string(60, 'x')}},
    {"fuzzy_too_long_entry_is_not_reported", "#, fuzzy\n" + quoted("msgid", "a") + quoted("msgstr", kOverBound),
     {}},
};

INSTANTIATE_TEST_SUITE_P(Grammar, ParsePo, ::testing::ValuesIn(kPoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Unquote, DecodesOneQuotedValue) {
    // Only the outermost quotes count, so a bare quote inside is kept, and a last quote closes the
    // value even after a backslash, which is then dropped. Text lacking either quote gives an
    // empty string, as does a single quote character, which cannot be both ends.
    const std::pair<std::string, std::string> cases[] = {
        {"  \"a \\\"b\\\" c\"  ", "a \"b\" c"},
        {"\"back\\\\slash\"", "back\\slash"},
        {"\"tab\\there\"", "tab\there"},
        {"\"line\\nfeed\"", "line\nfeed"},
        {"\"\\r stays a letter\"", "r stays a letter"},
        {"\"trailing\\\"", "trailing"},
        {"\"bare \" quote\"", "bare \" quote"},
        {"\"\"", ""},
        {"word", ""},
        {"\"", ""},
        {"\"open", ""},
        {"", ""},
        {"\"ünïcödé \\ü\"", "ünïcödé ü"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unquote(in), out) << in;
}

}  // namespace
