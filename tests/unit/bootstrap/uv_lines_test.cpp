/*
 * Checks the pure text side of the uv sync, without any process: cutting raw chunks into lines,
 * turning a line into changes of the progress record, reading printed sizes, and keeping a bounded
 * log. In use the pieces form a chain, from bytes through the splitter to lines that update the
 * record and are logged, but here they are driven apart from each other. The order of lines
 * matters throughout, since a line is judged against what the record already holds. Most cases are
 * tables whose name or text is printed when a row fails.
 */
#include <limits>

#include <gtest/gtest.h>

#include "bootstrap/uv_lines.hpp"

using namespace vondrel;

namespace {

// Sizes too large for 64 bits are expected to stop at this value instead of wrapping round.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Starts from the state a launch is in before uv speaks, step "check" with first_setup decided,
// and then applies the lines in order to one record.
Progress run(const std::vector<std::string>& lines, bool first_setup = true) {
    Progress p;
    p.first_setup = first_setup;
    p.advance("check");
    for (const auto& l : lines) apply_uv_line(p, l);
    return p;
}

// Each chunk stands for one read from the pipe, so a line may span several. finish() must come
// last: it hands over a final line that has no line feed.
std::vector<std::string> split(std::vector<std::string_view> chunks, std::size_t max_line = 64) {
    LineSplitter s(max_line);
    std::vector<std::string> lines;
    for (auto c : chunks) s.feed(c, lines);
    s.finish(lines);
    return lines;
}

}  // namespace

TEST(UvSize, ConvertsLikeUvPrintsThem) {
    struct Case {
        std::string_view text;
        std::uint64_t bytes;
    } cases[] = {
        {"1.5GiB", 1610612736},        {"512KiB", 524288},
        {"900B", 900},                 {"12.0 MiB", 12582912},
        {"19.3MiB", 20237516},         {"846.0MiB", 887095296},
        {"32.0MiB", 33554432},         {"  7 \t KiB", 7168},
        {"1.2 GB", 0},                 {"", 0},
        {"MiB", 0},                    {"abcMiB", 0},
        {"1,5MiB", 0},                 {"0.5B", 0},
        {"1.9B", 1},                   {"-3MiB", 0},
        {"nanGiB", 0},                 {"infGiB", kMax},
        {"1e30GiB", kMax},             {"1e400B", kMax},
        {"1e-400B", 0},                {"+2KiB", 2048},
        {".5KiB", 512},                {"2.KiB", 2048},
        {"1e3B", 1000},                {"0x10B", 0},
        {"1.5 GiB)", 0},               {"5 MiB extra", 0},
        {"17179869184GiB", kMax},      {"17179869183GiB", 18446744072635809792ull},
    };
    // Fractions of a byte are cut off, not rounded: 19.3 * 1048576 = 20237516.8 gives 20237516. At
    // the upper end 17179869184 GiB is 2^34 * 2^30 = 2^64, one more than fits, and saturates; one
    // GiB less is 2^64 - 2^30 and is exact. Negative numbers, NaN and text that is not wholly a
    // number give 0, which is also the result for decimal units such as GB.
    for (const auto& c : cases) EXPECT_EQ(parse_size(c.text), c.bytes) << "\"" << c.text << "\"";
}

TEST(UvSize, AUnitWhoseNumberFailsFallsThroughToTheNextUnit) {
    // Ends with "B" too, but "12 Mi" is no number for the B unit either.
    EXPECT_EQ(parse_size("12 MiXB"), 0u);
    // "KiB" does not parse ("5 Ki" before B fails), nothing else applies.
    EXPECT_EQ(parse_size("5 KiB B"), 0u);
}

TEST(UvLines, WorkedExamples) {
    // The last parenthesis alone is the size, so "(download)" stays part of the name. The cpython-
    // prefix sends the entry to the python field and not to the list of downloads.
    auto p = run({"Downloading cpython-3.12.12-linux-x86_64-gnu (download) (19.3MiB)"});
    ASSERT_TRUE(p.python);
    EXPECT_EQ(p.python->name, "cpython-3.12.12-linux-x86_64-gnu (download)");
    EXPECT_EQ(p.python->bytes, 20237516u);
    EXPECT_EQ(p.step, "python");

    p = run({"Downloading torch (846.0MiB)"});
    ASSERT_EQ(p.downloads.size(), 1u);
    EXPECT_EQ(p.downloads[0].name, "torch");
    EXPECT_EQ(p.downloads[0].bytes, 887095296u);
    EXPECT_EQ(p.step, "download");

    // The detail is taken from between "Prepared " and " in ", so the duration is dropped.
    // Preparing is over at this point, which is why the text already speaks of installing.
    p = run({"Prepared 57 packages in 1m 02s"});
    EXPECT_EQ(p.detail, "Installing 57 packages");
    EXPECT_EQ(p.step, "install");

    p = run({"Resolved 3 packages", " + numpy==2.1.0"});
    EXPECT_EQ(p.detail, "Resolved 3 packages") << "the change list is ignored";
}

TEST(UvLines, EachRuleInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string step, detail;
        // Empty means that no real work was seen. In this table a "Downloading " or "Prepared "
        // line fills it, while resolving, checking, uninstalling and compiling leave it empty.
        std::optional<bool> setup;
        std::size_t downloads;
    } cases[] = {
        {"nothing to do", {"Using CPython 3.12.3", "Checked 3 packages in 0.50ms"}, "check",
         "Checked 3 packages in 0.50ms", std::nullopt, 0},
        {"surrounding blanks trimmed", {"   Resolved 5 packages in 2ms \r\t"}, "check",
         "Resolved 5 packages in 2ms", std::nullopt, 0},
        {"download without size", {"Downloading mystery"}, "download", "", true, 1},
        {"prefix needs the blank", {"Downloadingfoo (1MiB)"}, "check", "Downloadingfoo (1MiB)",
         std::nullopt, 0},
        {"prepared without in", {"Prepared everything"}, "install", "Installing everything", true, 0},
        {"installed", {"Prepared 2 packages in 1s", "Installed 2 packages in 9ms"}, "install",
         "Compiling the Python files", true, 0},
        {"uninstalled and bytecode keep detail",
         {"Resolved 1", "Uninstalled 2 packages in 12ms", "Bytecode compiled 1234 files in 3.40s"},
         "check", "Resolved 1", std::nullopt, 0},
        {"blank, plus, minus and tilde",
         {"Resolved 1", "", "   ", " - numpy==2.0.0", "+x", " ~ pkg==1.0"}, "check", "~ pkg==1.0",
         std::nullopt, 0},
        {"case-sensitive", {"downloading torch (1MiB)"}, "check", "downloading torch (1MiB)",
         std::nullopt, 0},
        {"no moving back", {"Prepared 1 package in 1s", "Downloading late (2MiB)"}, "install",
         "Installing 1 package", true, 1},
    };
    for (const auto& c : cases) {
        // Some rows pin less obvious rules. A download does not touch the detail. Change-list
        // lines with plus or minus are ignored, but one with a tilde is shown like ordinary text.
        // A download that comes after "Prepared" is still recorded, yet the step stays at
        // "install".
        auto p = run(c.lines);
        EXPECT_EQ(p.step, c.step) << c.name;
        EXPECT_EQ(p.detail, c.detail) << c.name;
        EXPECT_EQ(p.setup, c.setup) << c.name;
        EXPECT_EQ(p.downloads.size(), c.downloads) << c.name;
    }
}

TEST(UvLines, SetupIsFixedByTheFirstRealWork) {
    EXPECT_EQ(run({"Downloading numpy (15.8MiB)"}, false).setup, false);
    EXPECT_EQ(run({"Prepared 1 package in 2s"}, true).setup, true);
    Progress p = run({"Downloading numpy (15.8MiB)"}, true);
    // The flag is turned round between two lines of real work, so a rule that copied it again at
    // "Prepared" would give false here.
    p.first_setup = false;
    apply_uv_line(p, "Prepared 1 package in 2s");
    EXPECT_EQ(p.setup, true) << "set once, then kept";
}

// Two entries share the name torch, and one completion line finishes just the earlier one. A
// completion for a name that was never announced changes nothing and adds no entry.
TEST(UvLines, DownloadedMarksPythonFirstThenTheFirstPackageOfThatName) {
    auto p = run({"Downloading cpython-3.12.12-linux-x86_64-gnu (download) (32.0MiB)",
                  "Downloading torch (846.0MiB)", "Downloading torch (1.0MiB)",
                  " Downloaded cpython-3.12.12-linux-x86_64-gnu (download)",
                  " Downloaded torch", " Downloaded never-announced"});
    EXPECT_TRUE(p.python->done);
    ASSERT_EQ(p.downloads.size(), 2u);
    EXPECT_TRUE(p.downloads[0].done);
    EXPECT_FALSE(p.downloads[1].done);
}

TEST(UvLines, ASecondPythonAnnouncementReplacesTheFirst) {
    auto p = run({"Downloading cpython-3.11 (1MiB)", "Downloading cpython-3.12 (2MiB)"});
    EXPECT_EQ(p.python->name, "cpython-3.12");
    EXPECT_EQ(p.python->bytes, 2097152u);
    EXPECT_TRUE(p.downloads.empty());
}

// uv 0.7.0 to 0.9.10 printed " Downloading <name>" (no size) when a download
// finished. Both wordings must leave the same record.
TEST(UvLines, OlderCompletionWordingMarksDownloadsDone) {
    // "tiny" is announced without a size on purpose. In the older wording its announcement and its
    // completion then differ by the leading blank alone, and what tells them apart is whether an
    // unfinished entry of that name exists.
    std::vector<std::string> current = {
        "Downloading cpython-3.12.12-linux-x86_64-gnu (download) (32.0MiB)",
        " Downloaded cpython-3.12.12-linux-x86_64-gnu (download)",
        "Downloading numpy (15.8MiB)", "Downloading torch (846.0MiB)", "Downloading tiny",
        " Downloaded torch", " Downloaded tiny", " Downloaded numpy"};
    std::vector<std::string> older = current;
    for (auto& l : older) {
        // " Downloaded " is 12 characters with both blanks, so substr(12) is the bare name: "
        // Downloaded torch" becomes " Downloading torch".
        if (l.starts_with(" Downloaded ")) l = " Downloading " + l.substr(12);
    }
    auto a = run(current), b = run(older);
    // Comparing the JSON text covers whatever the record reports, not just the fields checked
    // below. Both are rendered for the same time point.
    EXPECT_EQ(a.to_json(Clock::time_point{}).dump(), b.to_json(Clock::time_point{}).dump());
    ASSERT_EQ(b.downloads.size(), 3u);
    for (const auto& d : b.downloads) EXPECT_TRUE(d.done) << d.name;
    EXPECT_TRUE(b.python->done);
    EXPECT_EQ(b.downloads[0].bytes, 16567500u);
}

TEST(UvLines, OlderWordingNeverSwallowsANewAnnouncement) {
    // Once done, the same name without a size is a new (sizeless) download;
    // with a size it is always an announcement.
    auto p = run({"Downloading foo (2MiB)", "Downloading foo", "Downloading foo",
                  "Downloading foo (2MiB)"});
    // Traced through: the first line announces foo with 2097152 bytes, the second finishes it, the
    // third finds no unfinished foo and adds one of 0 bytes, and the fourth carries a size and so
    // adds a third, although the second entry is still open.
    ASSERT_EQ(p.downloads.size(), 3u);
    EXPECT_TRUE(p.downloads[0].done);
    EXPECT_EQ(p.downloads[1].name, "foo");
    EXPECT_EQ(p.downloads[1].bytes, 0u);
    EXPECT_FALSE(p.downloads[1].done);
    EXPECT_EQ(p.downloads[2].bytes, 2097152u);
}

TEST(UvLines, RealisticFirstSetupTranscript) {
    auto p = run({"Downloading cpython-3.12.12-linux-x86_64-gnu (download) (32.0MiB)",
                  " Downloaded cpython-3.12.12-linux-x86_64-gnu (download)",
                  "Using CPython 3.12.12", "Creating virtual environment at: .venv",
                  "Resolved 57 packages in 1.84s", "Downloading numpy (15.8MiB)",
                  "Downloading torch (846.0MiB)", " Downloaded numpy", " Downloaded torch",
                  "Prepared 57 packages in 1m 02s", "Installed 57 packages in 1.20s",
                  "Bytecode compiled 1234 files in 3.40s", " + numpy==2.1.0", " + torch==2.5.1"});
    EXPECT_EQ(p.step, "install");
    EXPECT_EQ(p.setup, true);
    EXPECT_EQ(p.detail, "Compiling the Python files");
    std::vector<std::string> left;
    // A step enters took when it is left, so the current one, "install", is missing from the
    // expected list.
    for (const auto& [name, span] : p.took) left.push_back(name);
    EXPECT_EQ(left, (std::vector<std::string>{"check", "python", "download"}));
}

TEST(LineSplitter, CutsAtLineFeedsAndDropsOneCarriageReturn) {
    struct Case {
        const char* name;
        std::vector<std::string_view> chunks;
        std::vector<std::string> lines;
    } cases[] = {
        {"plain", {"a\nb\n"}, {"a", "b"}},
        {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
        {"only one cr", {"a\r\r\n"}, {"a\r"}},
        {"cr alone stays", {"a\rb\n"}, {"a\rb"}},
        {"split across reads", {"Down", "load", "ing x\r", "\nnext"}, {"Downloading x", "next"}},
        {"last line without lf", {"a\nend"}, {"a", "end"}},
        {"empty lines", {"\n\n"}, {"", ""}},
        {"nothing", {}, {}},
        {"trailing cr without lf kept", {"x\r"}, {"x\r"}},
    };
    // The row split across reads is the delicate one. "ing x\r" ends in a carriage return that may
    // be dropped only once the next chunk turns out to start with a line feed. If no line feed
    // follows, as in the last row, it belongs to the text.
    for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.lines) << c.name;
}

// The 2000 bytes of x arrive in two chunks, so the bound has to hold across reads. What exceeds it
// is thrown away up to the line feed, and "after" must come out as a line of its own.
TEST(LineSplitter, BoundsAnOverlongLineAndResumesAfterItsLineFeed) {
    std::string big(1000, 'x');
    auto lines = split({big, big, "\r\nafter\n"}, 64);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(64, 'x'));
    EXPECT_EQ(lines[1], "after");

    // Exactly at the bound, with and without CRLF.
    EXPECT_EQ(split({std::string(64, 'y') + "\r\n"}, 64)[0], std::string(64, 'y'));
    // 63 characters and the carriage return fill the bound of 64 exactly; the return must still be
    // removed. In the case above it is the 65th character.
    EXPECT_EQ(split({std::string(63, 'y') + "\r\n"}, 64)[0], std::string(63, 'y'));
    EXPECT_EQ(split({std::string(65, 'y')}, 64), std::vector<std::string>{std::string(64, 'y')});
}

TEST(SetupLog, KeepsEverythingWhileSmall) {
    SetupLog log;
    log.append("one");
    log.append(" two ");
    // text() ends every line with a line feed, as a file needs, whereas tail() puts them between
    // lines only, so that it can close an error message.
    EXPECT_EQ(log.text(), "one\n two \n");
    EXPECT_EQ(log.tail(12), "one\n two ");
    EXPECT_EQ(SetupLog().tail(12), "");
}

TEST(SetupLog, TailIsExactlyTheLastLines) {
    SetupLog log;
    for (int i = 1; i <= 20; ++i) log.append("line " + std::to_string(i));
    std::string expected;
    for (int i = 9; i <= 20; ++i) expected += (i > 9 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(log.tail(12), expected);
}

// The count of lines to keep wins over the byte limit: three lines of 31 bytes make 93 and a
// fourth would pass 100, but 12 stay. That leaves 50 - 12 = 38 dropped, a number text() reports
// ahead of the kept lines.
TEST(SetupLog, LetsOldLinesGoButNeverTheLastTwelve) {
    SetupLog log(100, 12);
    for (int i = 0; i < 50; ++i) log.append(std::string(30, 'a' + i % 26));
    EXPECT_EQ(log.size(), 12u) << "12 lines of 31 bytes exceed 100, yet 12 stay";
    EXPECT_EQ(log.dropped(), 38u);
    EXPECT_TRUE(log.text().starts_with("[38 earlier lines not kept]\n"));

    // With a minimum of 2 the byte limit decides: ten lines of 11 bytes make 110, so one has to
    // go.
    SetupLog small(100, 2);
    for (int i = 0; i < 10; ++i) small.append("0123456789");
    EXPECT_EQ(small.size(), 9u);  // 9 * 11 = 99 bytes fit
}
