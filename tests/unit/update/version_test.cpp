/*
 * Tests for parsing semantic versions and comparing their precedence. Valid texts go through a
 * helper that reports a parse failure and still returns a value, so the comparisons can be written
 * in one line. Rejected texts are checked through the wording of the failure, which ties these
 * tests to the parser's messages.
 */
#include <gtest/gtest.h>

#include "update/version.hpp"

using namespace vondrel;

namespace {

SemVer v(std::string_view text) {
    auto parsed = parse_semver(text);
    // The streamed text is evaluated only when the check fails, so error() is not called on a
    // parsed version. The test then goes on with a default SemVer.
    EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    return parsed.value_or(SemVer{});
}

TEST(SemVer, ReadsEveryPart) {
    // Only the first hyphen starts the pre-release part; the one in "x-y" belongs to its
    // identifier. `text` keeps the whole input, build metadata included.
    SemVer s = v("10.20.30-rc.1.x-y+build.007");
    EXPECT_EQ(s.major, 10u);
    EXPECT_EQ(s.minor, 20u);
    EXPECT_EQ(s.patch, 30u);
    EXPECT_EQ(s.pre, (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(s.text, "10.20.30-rc.1.x-y+build.007");
    // The largest value 64 bits can hold; one more is among the rejected texts below.
    EXPECT_EQ(v("18446744073709551615.0.0").major, 18446744073709551615ull);
}

TEST(SemVer, PrecedenceFollowsTheOrderedList) {
    const char* ordered[] = {
        "0.0.0",           "0.0.1",         "0.1.0",          "0.9.99",       "1.0.0-0",
        "1.0.0-0.0",       "1.0.0-1",       "1.0.0-2",        "1.0.0-10",     "1.0.0-A",
        "1.0.0-Z",         "1.0.0-a",       "1.0.0-alpha",    "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta",      "1.0.0-beta.2",  "1.0.0-beta.11",  "1.0.0-rc.1",   "1.0.0",
        "1.0.1-rc.1",      "1.0.1",         "1.2.0",          "1.10.0",       "2.0.0",
        "10.0.0",          "99999999999999999999999.0.0" /* too large: dropped below */,
    };
    std::vector<SemVer> versions;
    for (const char* text : ordered) {
        if (auto parsed = parse_semver(text)) versions.push_back(*parsed);
    }
    // Exactly one text may be dropped. As it is the last, the indexes of the others still give
    // their rank.
    ASSERT_EQ(versions.size(), std::size(ordered) - 1);
    for (std::size_t i = 0; i < versions.size(); ++i) {
        for (std::size_t j = 0; j < versions.size(); ++j) {
            // Each pair is compared both ways and with itself, and the result must be exactly -1,
            // 0 or 1. For instance beta.2 (16) against beta.11 (17) expects -1, though as text
            // "11" sorts before "2".
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(compare(versions[i], versions[j]), expected) << versions[i].text << " vs " << versions[j].text;
        }
    }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
    EXPECT_EQ(compare(v("1.0.0+20130313144700"), v("1.0.0")), 0);
    EXPECT_EQ(compare(v("1.0.0-beta+exp.sha.5114f85"), v("1.0.0-beta+other")), 0);
    // Metadata does not lift a pre-release up to its release, however late it sorts.
    EXPECT_LT(compare(v("1.0.0-beta+zzz"), v("1.0.0")), 0);
    EXPECT_EQ(compare(v("1.0.0-1+1"), v("1.0.0-1")), 0);
}

TEST(SemVer, NumericIdentifiersCompareAsNumbersOfAnyLength) {
    // Neither number fits in 64 bits, and comparing them as text would put the one starting with 9
    // last. The shorter one must still be the smaller.
    EXPECT_LT(compare(v("1.0.0-99999999999999999999999"), v("1.0.0-100000000000000000000000")), 0);
    EXPECT_LT(compare(v("1.0.0-99999999999999999999999"), v("1.0.0-a")), 0);
    EXPECT_GT(compare(v("1.0.0-1a"), v("1.0.0-100")), 0);  // "1a" is text
}

// A text that must be refused. `why` is matched as a substring, so rewording a parser message
// means changing it here.
struct Invalid {
    const char* text;
    const char* why;  // part of the failure text
};

TEST(SemVer, RejectsWhatTheGrammarDoesNot) {
    const Invalid cases[] = {
        {"", "empty text"},
        {"1", "expected MAJOR.MINOR.PATCH"},
        {"1.2", "expected MAJOR.MINOR.PATCH"},
        {"1.2.3.4", "expected MAJOR.MINOR.PATCH"},
        {"1..3", "a version number is empty"},
        {".1.2", "a version number is empty"},
        {"1.2.", "a version number is empty"},
        {"v1.2.3", "\"v1\" is not a number"},
        {" 1.2.3", "is not a number"},
        {"1.2.3 ", "is not a number"},
        {"01.2.3", "leading zero"},
        {"1.02.3", "leading zero"},
        {"1.2.03", "leading zero"},
        {"1.2.3-01", "leading zero"},
        {"1.2.3-", "empty pre-release identifier"},
        {"1.2.3-a..b", "empty pre-release identifier"},
        {"1.2.3-a.", "empty pre-release identifier"},
        {"1.2.3+", "empty build metadata identifier"},
        {"1.2.3+a..b", "empty build metadata identifier"},
        {"1.2.3-a_b", "invalid character in pre-release identifier"},
        {"1.2.3-é", "invalid character"},
        {"1.2.3+a+b", "invalid character in build metadata identifier"},
        {"-1.2.3", "expected MAJOR.MINOR.PATCH"},
        {"1.-2.3", "expected MAJOR.MINOR.PATCH"},
        {"18446744073709551616.0.0", "too large"},
        {"0.0.99999999999999999999", "too large"},
        {"1.2.3\n", "is not a number"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_semver(c.text);
        // ASSERT ends the test here, because the checks below need a failure to read error() from.
        ASSERT_FALSE(parsed) << '"' << c.text << "\" was accepted";
        EXPECT_TRUE(parsed.error().starts_with("Invalid version \"")) << parsed.error();
        // "-1.2.3" and "1.-2.3" are expected to fail for their shape, not as negative numbers.
        // Spaces and line ends are not trimmed but reported.
        EXPECT_NE(parsed.error().find(c.why), std::string::npos) << c.text << ": " << parsed.error();
    }
}

TEST(SemVer, AcceptsLeadingZerosOnlyInBuildMetadataAndText) {
    // "0a" is text, so the leading-zero rule for numbers does not apply, and a lone "0" has no
    // leading zero. "1.2.3--" has the single identifier "-".
    for (const char* text : {"1.2.3+001", "1.2.3-0a", "1.2.3-0", "0.0.0", "1.2.3--", "1.2.3-a-.b"}) {
        EXPECT_TRUE(parse_semver(text)) << text;
    }
}

TEST(SemVer, LongInputIsCutInTheMessage) {
    std::string text(100000, 'x');
    auto parsed = parse_semver(text);
    ASSERT_FALSE(parsed);
    // The message quotes the input, so without a cut it would be over 100000 bytes long.
    EXPECT_LT(parsed.error().size(), 300u);
}

}  // namespace
