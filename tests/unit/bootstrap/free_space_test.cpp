// The first setup's warning that its downloads may not fit on the disk.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "bootstrap/free_space.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;

namespace {

// Decimal megabytes, not 1024 * 1024.
constexpr std::uint64_t MB = 1'000'000;

struct SpaceCase {
    const char* what;
    bool first_setup;
    Result<std::uint64_t> free;  // what the reader answers
    std::uint64_t python, torch, numpy;
    nlohmann::json low_space;
};

}  // namespace

// A note needs a first setup, a known total and free space below three times that total. With 30 +
// 900 + 70 = 1000 MB the limit is 3000 MB: exactly that much gives no note, one byte less does.
TEST(FreeSpace, TheNoteWarnsWhenTheDiskHoldsLessThanThreeTimesTheDownloads) {
    const nlohmann::json none = nullptr;
    const std::vector<SpaceCase> cases = {
        {"plenty of room", true, 10'000 * MB, 30 * MB, 900 * MB, 70 * MB, none},
        {"exactly three times", true, 3'000 * MB, 30 * MB, 900 * MB, 70 * MB, none},
        {"one byte short", true, 3'000 * MB - 1, 30 * MB, 900 * MB, 70 * MB,
         {{"free", 3'000 * MB - 1}, {"total", 1'000 * MB}}},
        {"almost full", true, 1'200 * MB, 0, 900 * MB, 100 * MB, {{"free", 1'200 * MB}, {"total", 1'000 * MB}}},
        {"total not known yet", true, 1 * MB, 0, 0, 0, none},
        {"not a first setup", false, 1 * MB, 30 * MB, 900 * MB, 70 * MB, none},
        {"free space unreadable", true, fail("Input/output error"), 30 * MB, 900 * MB, 70 * MB, none},
    };
    // A fresh App for each row keeps one row's downloads and reading out of the next.
    for (const auto& c : cases) {
        test::FakeShell shell;
        App app{app_config(), shell};
        std::filesystem::path asked;
        app.startup.with([&](Progress& p) { p.first_setup = c.first_setup; });
        note_free_space(app, "/data/com.quorlane.vondrel", [&](const std::filesystem::path& dir) {
            asked = dir;
            return c.free;
        });
        // The reader is asked in each row, even when the launch is not a first setup.
        EXPECT_EQ(asked, "/data/com.quorlane.vondrel") << c.what;
        // The downloads are announced after the reading, as uv announces them.
        app.startup.with([&](Progress& p) {
            // A size of 0 means not announced, so the row with three zeros has no total to compare
            // with.
            if (c.python) p.python = Download{"cpython-3.12.12", c.python, true};
            if (c.torch) p.downloads.push_back({"torch", c.torch, false});
            if (c.numpy) p.downloads.push_back({"numpy", c.numpy, true});
        });
        // The downloads came after the reading, so the comparison has to be made when the record
        // is turned into JSON, not when the space was read.
        auto json = app.startup.with([](const Progress& p) { return p.to_json(); });
        EXPECT_EQ(json["low_space"], c.low_space) << c.what;
    }
}

TEST(FreeSpace, StatvfsReadsTheFileSystemOfAFolder) {
    test::TempDir tmp;
    auto free = statvfs_free_space(tmp.path());
    ASSERT_TRUE(free) << free.error();
    EXPECT_GT(*free, 0u);
    // A failed reading carries the system's error text.
    auto missing = statvfs_free_space(tmp.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}
