/*
 * Exercises reading and updating the JSON settings file on a real file system, inside a temporary
 * folder that plays the user's configuration folder. The fixture points a fake shell at that
 * folder and resolves the app's folders from it, so the calls under test find the file through
 * `app`. A typical test puts a text in place or calls a setter, then compares the whole file byte
 * for byte and reads it back. The last tests set threads, a polling reader and a killed child
 * process against one file, to show that updates are neither lost nor seen half done.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app.hpp"
#include "prefs/prefs.hpp"
#include "core/files.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct PrefsTest : ::testing::Test {
    test::TempDir dir;
    test::FakeShell shell;
    // Must stay below `shell`: members are initialised in order of declaration, and this
    // initialiser takes the shell.
    App app{app_config(), shell};

    PrefsTest() {
        // The folder has to be set before it is resolved, because the outcome is kept in
        // app.folders. A test that changes shell.config later resolves again for the same reason.
        shell.config = dir / "config";
        app.folders = resolve_folders(app.config, shell);
    }
    fs::path folder() { return dir / "config/com.quorlane.vondrel"; }
    fs::path file() { return folder() / "prefs.json"; }
    // The placeholder turns a file that cannot be read into a failed comparison with a readable
    // message, where dereferencing the result would not.
    std::string bytes() { return read_file(file()).value_or("<unreadable>"); }
    // A failed ASSERT returns from this helper only: the test is marked as failed, but its body
    // runs on.
    void put(const std::string& text) {
        ASSERT_TRUE(create_dir_all(folder()));
        ASSERT_TRUE(write_file(file(), text));
    }
};

}  // namespace

TEST_F(PrefsTest, PathIsInTheApplicationConfigFolder) {
    EXPECT_EQ(prefs_path(app), file());
    shell.config = fail("unknown path");
    app.folders = resolve_folders(app.config, shell);
    // Without a configuration folder there is no path at all, rather than a relative one that
    // would land in the working directory.
    EXPECT_EQ(prefs_path(app), std::nullopt);
}

TEST_F(PrefsTest, NoFileYet) {
    EXPECT_TRUE(load_prefs(app).empty());
    EXPECT_EQ(songs_folder_pref(app), std::nullopt);
    // Reading leaves no trace on disk; the folder appears with the first write.
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(PrefsTest, FirstWriteCreatesTheFolderAndExactlyOneMember) {
    ASSERT_TRUE(set_pref(app, "songs_dir", "/home/u/Music/vondrel"));
    // The file form has two spaces of indent, one member to a line and no line end after the
    // closing brace.
    EXPECT_EQ(bytes(), "{\n  \"songs_dir\": \"/home/u/Music/vondrel\"\n}");
    EXPECT_EQ(songs_folder_pref(app), fs::path("/home/u/Music/vondrel"));
    // Writes go through this temporary name, which must be gone once the call has succeeded.
    EXPECT_FALSE(fs::exists(folder() / "prefs.json.tmp"));
    struct stat st{};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    // The mask can only be read by setting one, so it is set to 0 and put back at once. With a
    // mask of 022 the folder must come out as 0777 & ~022 = 0755.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
}

TEST_F(PrefsTest, GpuAfterFirstRunGivesTheFourLineFile) {
    ASSERT_TRUE(set_pref(app, "songs_dir", "/m"));
    ASSERT_TRUE(set_pref(app, "gpu", true));
    // Members are sorted by key, so gpu comes before songs_dir although it was added later.
    EXPECT_EQ(bytes(), "{\n  \"gpu\": true,\n  \"songs_dir\": \"/m\"\n}");
}

TEST_F(PrefsTest, SameKeyTwiceReplaces) {
    ASSERT_TRUE(set_pref(app, "songs_dir", "/a"));
    ASSERT_TRUE(set_pref(app, "songs_dir", "/b"));
    EXPECT_EQ(bytes(), "{\n  \"songs_dir\": \"/b\"\n}");
}

TEST_F(PrefsTest, UnknownMembersSurviveUnchanged) {
    put(R"({"window": {"w": 800, "tags": ["a", "b"]}, "songs_dir": "/m", "beta": false})");
    ASSERT_TRUE(set_pref(app, "gpu", true));
    auto prefs = load_prefs(app);
    EXPECT_EQ(prefs, (Prefs{{"beta", false}, {"gpu", true}, {"songs_dir", "/m"},
                            {"window", json::parse(R"({"w": 800, "tags": ["a", "b"]})")}}));
    // Only the top level is laid out anew: beta moves from last to first and each member gets its
    // own line, while the nested window object keeps its one-line spelling.
    EXPECT_EQ(bytes(),
              "{\n  \"beta\": false,\n  \"gpu\": true,\n  \"songs_dir\": \"/m\",\n"
              "  \"window\": {\"w\": 800, \"tags\": [\"a\", \"b\"]}\n}");
}

TEST_F(PrefsTest, EveryValidFileKeepsItsMembersByteForByte) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // The number has 23 digits, more than a 64-bit integer holds. Sent through a parsed value it
    // would become a rounded double, so the comparisons below pass only if the member's raw text
    // is carried over.
    put("{\"songs_dir\": \"/m\", \"deep\": " + deep + ", \"n\": 12345678901234567890123}");
    EXPECT_EQ(songs_folder_pref(app), fs::path("/m"));
    EXPECT_EQ(load_prefs(app).size(), 3u);
    ASSERT_TRUE(set_pref(app, "gpu", true));
    EXPECT_EQ(bytes(), "{\n  \"deep\": " + deep +
                           ",\n  \"gpu\": true,\n  \"n\": 12345678901234567890123,\n  \"songs_dir\": \"/m\"\n}");
    // A second write changes one member and must again carry the others over, now from a file that
    // the setter itself has laid out.
    ASSERT_TRUE(set_pref(app, "songs_dir", "/other"));
    EXPECT_EQ(bytes(), "{\n  \"deep\": " + deep +
                           ",\n  \"gpu\": true,\n  \"n\": 12345678901234567890123,\n  \"songs_dir\": \"/other\"\n}");
}

TEST_F(PrefsTest, BrokenFilesReadAsEmptyAndAreReplacedCleanly) {
    const std::string broken[] = {
        R"(["songs_dir", "/m"])", "not json", R"({"songs_dir": "/m"} trailing)",
        "{\"songs_dir\": \"/m\xff\"}", "", "\"just a string\"",
    };
    for (const auto& text : broken) {
        put(text);
        EXPECT_TRUE(load_prefs(app).empty()) << text;
        EXPECT_EQ(songs_folder_pref(app), std::nullopt) << text;
        // A file that can be read but holds no JSON object counts as empty, so the write succeeds
        // and nothing of the old text is left. FileThatCannotBeReadIsNotReplaced shows the other
        // case, where the read itself fails.
        ASSERT_TRUE(set_pref(app, "gpu", true)) << text;
        EXPECT_EQ(bytes(), "{\n  \"gpu\": true\n}") << text;
    }
}

TEST_F(PrefsTest, UnreadableFileReadsAsEmpty) {
    ASSERT_TRUE(create_dir_all(file()));  // a folder where the file should be
    EXPECT_TRUE(load_prefs(app).empty());
}

TEST_F(PrefsTest, SongsFolderOnlyFromAStringNamingAFullPath) {
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {R"({"songs_dir": "/home/u/Songs"})", fs::path("/home/u/Songs")},
        {R"({"songs_dir": "/home/J\u00f6rg/\"x\"\\y"})", fs::path("/home/J\xC3\xB6rg/\"x\"\\y")},
        // Bytes that are not UTF-8, as set_path_pref writes them.
        {R"({"songs_dir": "/home/J\udcf6rg/vondrel"})", fs::path("/home/J\xF6rg/vondrel")},
        {R"({"songs_dir": "/\udcc3\udcb6"})", fs::path("/\xC3\xB6")},
        // No folder the shell could use: the question is asked again.
        {R"({"songs_dir": "relative/x"})", std::nullopt},
        {R"({"songs_dir": "~/Songs"})", std::nullopt},
        {R"({"songs_dir": ""})", std::nullopt},
        {R"({"songs_dir": "/a\u0000b"})", std::nullopt},
        {R"({"songs_dir": "/a\ud800"})", std::nullopt},
        {R"({"songs_dir": "/a\udc41"})", std::nullopt},
        {R"({"songs_dir": 42})", std::nullopt},
        {R"({"songs_dir": null})", std::nullopt},
        {R"({"songs_dir": ["/m"]})", std::nullopt},
        {R"({"songs": "/m"})", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        put(text);
        EXPECT_EQ(songs_folder_pref(app), expected) << text;
    }
}

TEST_F(PrefsTest, NoConfigFolder) {
    shell.config = fail("unknown path");
    app.folders = resolve_folders(app.config, shell);
    auto stored = set_pref(app, "gpu", true);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "No config folder");
    EXPECT_TRUE(load_prefs(app).empty());
}

TEST_F(PrefsTest, WriteFailuresGiveTheSystemTextAndKeepTheOldFile) {
    // The configuration folder is a file: the folder cannot be made.
    ASSERT_TRUE(write_file(dir / "config", "x"));
    auto stored = set_pref(app, "gpu", true);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "Couldn't create " + folder().string() + ": Not a directory");
    // This file has to go first, or put could not create the folder beneath the same name.
    fs::remove(dir / "config");

    // The temporary file cannot be written.
    put("{\n  \"songs_dir\": \"/m\"\n}");
    // A folder under the temporary name makes the open fail even for root, whom permission bits
    // would not stop.
    ASSERT_TRUE(create_dir_all(folder() / "prefs.json.tmp"));
    stored = set_pref(app, "gpu", true);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(),
              "Couldn't write the settings file " + (folder() / "prefs.json.tmp").string() + ": Is a directory");
    // The old file is intact because the failure comes while the temporary file is being written,
    // before prefs.json itself is touched.
    EXPECT_EQ(bytes(), "{\n  \"songs_dir\": \"/m\"\n}");
    fs::remove(folder() / "prefs.json.tmp");
}

TEST_F(PrefsTest, FileThatCannotBeReadIsNotReplaced) {
    // prefs.json is there but reading it fails (here: it is a folder).
    ASSERT_TRUE(create_dir_all(file() / "inside"));
    auto stored = set_pref(app, "gpu", true);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "Couldn't read the settings file " + file().string() + ": Is a directory");
    // The entry inside shows that the folder in the file's place was neither removed nor emptied.
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
    EXPECT_FALSE(fs::exists(folder() / "prefs.json.tmp"));
}

TEST_F(PrefsTest, TextThatIsNotUtf8IsRefused) {
    put("{\n  \"songs_dir\": \"/m\"\n}");
    // The byte 0xFF occurs nowhere in UTF-8. set_pref takes text and refuses it; set_path_pref is
    // the call that can store such bytes. The refusal must leave the file as it was.
    EXPECT_FALSE(set_pref(app, "songs_dir", "/m/\xff"));
    EXPECT_EQ(bytes(), "{\n  \"songs_dir\": \"/m\"\n}");
}

TEST_F(PrefsTest, PathsAreStoredByteForByte) {
    struct Case {
        std::string path;
        std::string written;  // the member's value in the file
    };
    const Case cases[] = {
        // UTF-8 paths are written as every version writes and reads them.
        {"/home/u/Music/vondrel", R"("/home/u/Music/vondrel")"},
        {"/home/J\xC3\xB6rg/\"q\"\\\t", "\"/home/J\xC3\xB6rg/\\\"q\\\"\\\\\\t\""},
        // A home folder named in Latin-1, and bytes that only look like UTF-8.
        {"/home/J\xF6rg/vondrel", R"("/home/J\udcf6rg/vondrel")"},
        {"/\xED\xA0\x80/\xC3", R"("/\udced\udca0\udc80/\udcc3")"},
        {"/\xFF\xC3\xB6", "\"/\\udcff\xC3\xB6\""},
    };
    // The cases share one file, so each call also replaces the value stored by the one before, and
    // the file holds a single member throughout.
    for (const auto& c : cases) {
        ASSERT_TRUE(set_path_pref(app, "songs_dir", c.path)) << c.written;
        EXPECT_EQ(bytes(), "{\n  \"songs_dir\": " + c.written + "\n}");
        EXPECT_EQ(songs_folder_pref(app), fs::path(c.path)) << c.written;
    }
    // The other members are read as before; the path member is left out of
    // the JSON map, as older versions leave it out.
    ASSERT_TRUE(set_pref(app, "gpu", true));
    EXPECT_EQ(load_prefs(app), (Prefs{{"gpu", true}}));
    // The path of the last case is still there: adding gpu carried the member over as raw text,
    // although the JSON map cannot show it.
    EXPECT_EQ(songs_folder_pref(app), fs::path("/\xFF\xC3\xB6"));
}

TEST_F(PrefsTest, AnUnusableSongsFolderStaysUntilTheAnswerReplacesIt) {
    put("{\n  \"gpu\": true,\n  \"songs_dir\": \"\"\n}");
    EXPECT_EQ(songs_folder_pref(app), std::nullopt);
    // A write to another key must not drop or repair the empty value; only a write to songs_dir
    // itself replaces it.
    ASSERT_TRUE(set_pref(app, "other", 1));
    EXPECT_EQ(bytes(), "{\n  \"gpu\": true,\n  \"other\": 1,\n  \"songs_dir\": \"\"\n}");
    ASSERT_TRUE(set_path_pref(app, "songs_dir", "/home/u/vondrel"));
    EXPECT_EQ(bytes(), "{\n  \"gpu\": true,\n  \"other\": 1,\n  \"songs_dir\": \"/home/u/vondrel\"\n}");
}

TEST_F(PrefsTest, ASymlinkedFileIsWrittenThroughTheLink) {
    // A dotfile manager's link, relative, through a second link, to a file in
    // another folder; and one to a file that is not there yet.
    auto managed = dir / "dotfiles" / "vondrel";
    ASSERT_TRUE(create_dir_all(managed));
    ASSERT_TRUE(create_dir_all(folder()));
    ASSERT_TRUE(write_file(managed / "prefs.json", "{\n  \"songs_dir\": \"/m\"\n}"));
    fs::create_symlink("prefs.json", managed / "current.json");
    // Relative targets count from the folder that holds the link. Two steps up from the
    // application folder is `dir`, so this leads to dotfiles/vondrel/current.json, and that link
    // to prefs.json beside it.
    fs::create_symlink("../../dotfiles/vondrel/current.json", file());
    ASSERT_TRUE(set_pref(app, "gpu", true));
    // Renaming a temporary file onto the link's own name would put a plain file in its place and
    // cut the managed copy off. Both links must therefore survive, with the new text in the final
    // target.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_TRUE(fs::is_symlink(managed / "current.json"));
    EXPECT_EQ(read_file(managed / "prefs.json").value_or(""), "{\n  \"gpu\": true,\n  \"songs_dir\": \"/m\"\n}");
    EXPECT_FALSE(fs::exists(managed / "prefs.json.tmp"));
    EXPECT_FALSE(fs::exists(folder() / "prefs.json.tmp"));

    fs::remove(file());
    // The folder `new` does not exist either, so the write has to create the target's folder and
    // not just the file.
    fs::create_symlink(managed / "new" / "prefs.json", file());
    ASSERT_TRUE(set_path_pref(app, "songs_dir", "/n"));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read_file(managed / "new" / "prefs.json").value_or(""), "{\n  \"songs_dir\": \"/n\"\n}");

    // A loop of links is refused, and named.
    fs::remove(file());
    // The link names itself, so following it never arrives at a file.
    fs::create_symlink("prefs.json", file());
    auto looped = set_pref(app, "gpu", true);
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), "Couldn't read the settings file " + file().string() + ": Too many levels of symbolic links");
}

TEST_F(PrefsTest, RacingWritersKeepEveryKey) {
    constexpr int kThreads = 4, kKeysEach = 8;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. The other
        // captures are references, which stay valid because the threads are joined before the test
        // ends.
        writers.emplace_back([&, t] {
            for (int k = 0; k < kKeysEach; ++k) {
                // Each call reads the file, adds one member and writes the whole back. If two
                // writers could start from the same old text, the later one would erase the
                // other's key, and fewer than 4 * 8 = 32 would remain.
                if (!set_pref(app, "k" + std::to_string(t) + "_" + std::to_string(k), k)) ++failures;
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures, 0);
    auto prefs = load_prefs(app);
    EXPECT_EQ(prefs.size(), std::size_t{kThreads * kKeysEach});
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysEach; ++k) {
            EXPECT_EQ(prefs["k" + std::to_string(t) + "_" + std::to_string(k)], k);
        }
    }
}

TEST_F(PrefsTest, ReadersNeverSeeAPartialFile) {
    // Stored before the writer starts, so a read that finds no songs folder can only have met a
    // missing or partial file.
    ASSERT_TRUE(set_pref(app, "songs_dir", "/m"));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i) (void)set_pref(app, "counter", i);
        // Set after the last write, so the loop below keeps reading for as long as the file is
        // being replaced.
        done = true;
    });
    int reads = 0;
    while (!done) {
        EXPECT_EQ(songs_folder_pref(app), fs::path("/m"));
        ++reads;
    }
    writer.join();
    // The results of the 40 writes are dropped above; the final value 39 shows that the last one
    // arrived.
    EXPECT_EQ(load_prefs(app)["counter"], 39);
    EXPECT_GT(reads, 0);
}

TEST_F(PrefsTest, KilledWriterLeavesTheOldOrTheNewFile) {
    ASSERT_TRUE(set_pref(app, "songs_dir", "/m"));
    for (int round = 0; round < 10; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run on into the rest of the test;
            // only the signal ends it. The long value gives each write more bytes to be cut off
            // in.
            for (int i = 0;; ++i) (void)set_pref(app, "counter", std::string(1000, 'x') + std::to_string(i));
        }
        ::usleep(static_cast<useconds_t>(2000 + round * 3000));
        // The delay before this grows from 2000 to 29000 microseconds over the ten rounds, so the
        // kill lands at different points of a write. SIGKILL cannot be caught, so the child gets
        // no chance to tidy up.
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting makes sure the child is gone before the file is read, and reaps it.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        auto text = read_file(file());
        ASSERT_TRUE(text);
        auto prefs = parse_prefs(*text);
        // A truncated text would parse as an empty map and lose songs_dir, so finding "/m" shows
        // that the file is whole, whichever counter it holds.
        EXPECT_EQ(prefs["songs_dir"], "/m") << "round " << round << ": " << text->substr(0, 80);
    }
}
