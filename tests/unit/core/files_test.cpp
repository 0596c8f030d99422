/*
 * Checks folder creation and its error texts, the choice of user folders from environment
 * variables, a channel for one value, and the close that follows writing. The folder lookup and
 * the close call are passed in as functions, so the tests can supply any environment or close
 * error without changing the real one or needing a failing disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "core/oneshot.hpp"
#include "core/user_dirs.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;

TEST(Files, CreateDirAllMakesParentsAndAcceptsAnExistingFolder) {
    test::TempDir dir;
    auto deep = dir / "a/b/c";
    ASSERT_TRUE(create_dir_all(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(create_dir_all(deep));
    ASSERT_TRUE(write_file(dir / "file", "x"));
    // mkdir answers EEXIST for a file as well as for a folder, so only a real folder may count as
    // success.
    auto clash = create_dir_all(dir / "file");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), "File exists");
    auto below = create_dir_all(dir / "file/sub");
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error(), "Not a directory");
}

TEST(UserDirs, FollowTheXdgRules) {
    // The returned lookup holds its own copy of the map and tells an unset name (nullopt) from an
    // empty value.
    auto env = [](std::map<std::string, std::string> vars) {
        return [vars](const std::string& name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    };
    EXPECT_EQ(*user_data_dir(env({{"HOME", "/h"}})), "/h/.local/share");
    EXPECT_EQ(*user_data_dir(env({{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}})), "/x");
    // A relative or empty XDG path counts as unset, so the result falls back to HOME.
    EXPECT_EQ(*user_data_dir(env({{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}})), "/h/.local/share");
    EXPECT_EQ(*user_data_dir(env({{"HOME", "/h"}, {"XDG_DATA_HOME", ""}})), "/h/.local/share");
    EXPECT_EQ(*user_config_dir(env({{"HOME", "/h"}})), "/h/.config");
    EXPECT_EQ(*user_config_dir(env({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}})), "/c");
}

TEST(Oneshot, DeliversAValueOrNothingWhenTheSenderIsDropped) {
    {
        auto [tx, rx] = make_oneshot<int>();
        ASSERT_TRUE(std::move(tx).send(7));
        EXPECT_EQ(rx.recv(), 7);
    }
    {
        auto [tx, rx] = make_oneshot<int>();
        { auto gone = std::move(tx); }
        // With the sender gone, recv() must answer nullopt instead of waiting forever.
        EXPECT_EQ(rx.recv(), std::nullopt);
    }
    {
        auto [tx, rx] = make_oneshot<int>();
        { auto gone = std::move(rx); }
        auto sent = std::move(tx).send(1);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), "sending on a closed channel");
    }
}

namespace {
// Counts the calls to show that EINTR brings no retry: the number is already free by then, and a
// second close could hit a descriptor opened meanwhile.
int closes = 0;
int interrupted_close(int fd) {
    ++closes;
    ::close(fd);  // Linux closes it whatever it answers
    errno = EINTR;
    return -1;
}
// Unlike EINTR, EIO can mean that written data was lost, so it has to reach the caller.
int failed_close(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}
}  // namespace

TEST(Files, AnInterruptedCloseAfterWritingIsNoFailure) {
    test::TempDir tmp;
    int fd = ::open((tmp.path() / "a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(close_after_write(fd, interrupted_close));
    EXPECT_EQ(closes, 1);
    fd = ::open((tmp.path() / "b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(close_after_write(fd, failed_close), fail(std::string("Input/output error")));
}
