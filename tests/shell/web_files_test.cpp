// The shell's own files around WebKit, without a display: the partial files
// of downloads and their journal, and the removal of stale editor origins'
// web data from WebKit's folders.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "shell/download_files.hpp"
#include "shell/web_data_cleanup.hpp"
#include "support/temp_dir.hpp"

using namespace vondrel;
using vondrel::test::TempDir;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(write_file(path, bytes));
}

std::string bytes_of(const fs::path& path) { return read_file(path).value_or("<missing>"); }

// One serialized origin as WebKit 2.50 writes it.
std::string origin(const std::string& protocol, const std::string& host, std::optional<std::uint16_t> port) {
    auto text = [](const std::string& s) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((s.size() >> (8 * i)) & 0xff);
        return out + '\x01' + s;
    };
    std::string out = text(protocol) + text(host);
    if (!port) return out + '\x00';
    return out + '\x01' + static_cast<char>(*port & 0xff) + static_cast<char>(*port >> 8);
}

// The folders of one origin's data, as WebKit lays them out.
void store(const fs::path& web, const std::string& name, const std::string& origin_bytes) {
    put(web / "localstorage" / (name + ".localstorage"), "db");
    put(web / "localstorage" / (name + ".localstorage-wal"), "wal");
    put(web / "databases" / "indexeddb" / "v1" / name / "ABC" / "IndexedDB.sqlite3", "db");
    put(web / "storage" / ("top-" + name) / ("one-" + name) / "origin", origin_bytes);
}

}  // namespace

TEST(PartialFiles, APartialFileIsNewBesideItsTargetAndMovesOnlyAsAsked) {
    TempDir dir;
    const fs::path target = dir.path() / "song.wav";
    put(target, "the user's own");

    auto partial = create_partial_beside(target);
    ASSERT_TRUE(partial) << partial.error();
    EXPECT_EQ(partial->parent_path(), dir.path());
    EXPECT_TRUE(is_partial_name(*partial)) << *partial;
    EXPECT_EQ(bytes_of(*partial), "");
    EXPECT_EQ(bytes_of(target), "the user's own");
    auto second = create_partial_beside(target);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *partial);

    // Not confirmed: an existing target stays, and so does the partial file.
    put(*partial, "downloaded");
    EXPECT_FALSE(move_into_place(*partial, target, false));
    EXPECT_EQ(bytes_of(target), "the user's own");
    EXPECT_EQ(bytes_of(*partial), "downloaded");
    // Confirmed: replaced whole.
    EXPECT_TRUE(move_into_place(*partial, target, true));
    EXPECT_EQ(bytes_of(target), "downloaded");
    EXPECT_FALSE(fs::exists(*partial));
    // A new name: created.
    put(*second, "another");
    EXPECT_TRUE(move_into_place(*second, dir.path() / "new.wav", false));
    EXPECT_EQ(bytes_of(dir.path() / "new.wav"), "another");

    // A name too long for a partial file's ending is cut, not refused.
    auto long_one = create_partial_beside(dir.path() / (std::string(250, 'x') + ".wav"));
    ASSERT_TRUE(long_one) << long_one.error();
    EXPECT_LE(long_one->filename().string().size(), 255u);
    EXPECT_TRUE(is_partial_name(*long_one));

    // A folder that is not there: the system's text.
    auto nowhere = create_partial_beside(dir.path() / "missing" / "song.wav");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), "No such file or directory");
}

TEST(PartialFiles, TheJournalSweepRemovesOnlyPartialFilesItNames) {
    TempDir dir;
    const fs::path journal = dir.path() / "downloads-in-progress";
    auto a = create_partial_beside(dir.path() / "a.wav");
    auto b = create_partial_beside(dir.path() / "b.wav");
    ASSERT_TRUE(a && b);
    put(a->string() + ".wkdownload", "half");
    put(dir.path() / "a.wav", "kept");
    put(dir.path() / "precious.part", "kept");

    PartialJournal j(journal);
    j.add(*a);
    j.add(*b);
    j.remove(*b);                      // finished: not swept
    j.add(dir.path() / "a.wav");       // not of the partial form
    j.add(dir.path() / "precious.part");
    j.add("relative.abcdef.part");
    j.sweep();

    EXPECT_FALSE(fs::exists(*a));
    EXPECT_FALSE(fs::exists(a->string() + ".wkdownload"));
    EXPECT_TRUE(fs::exists(*b));
    EXPECT_EQ(bytes_of(dir.path() / "a.wav"), "kept");
    EXPECT_EQ(bytes_of(dir.path() / "precious.part"), "kept");
    EXPECT_FALSE(fs::exists(journal));
}

TEST(PartialFiles, AFolderInTheJournalsPlaceIsReportedOnceAndKept) {
    TempDir dir;
    auto partial = create_partial_beside(dir.path() / "a.wav");
    ASSERT_TRUE(partial);

    // A folder in the journal's place: told once, plainly; the folder and
    // what is in it stay, and so does the partial file it cannot name.
    const fs::path folder = dir.path() / "downloads-in-progress";
    put(folder / "kept", "kept");
    std::vector<std::string> told;
    PartialJournal in_folder(folder, [&](const std::string& text) { told.push_back(text); });
    in_folder.sweep();
    in_folder.add(*partial);
    in_folder.remove(*partial);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(folder.string() + " can't be read (Is a directory)"), std::string::npos) << told[0];
    EXPECT_EQ(bytes_of(folder / "kept"), "kept");
    EXPECT_TRUE(fs::exists(*partial));
}

// A journal without permission to read it keeps the entries of the run that
// wrote it: the start that could not read them does not empty it.
TEST(PartialFiles, AJournalWithoutReadPermissionKeepsItsEntries) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    auto partial = create_partial_beside(dir.path() / "a.wav");
    ASSERT_TRUE(partial);
    const fs::path locked = dir.path() / "locked";
    PartialJournal(locked).add(*partial);
    const std::string record = bytes_of(locked);
    ASSERT_EQ(record, partial->string() + std::string(1, '\0'));
    ::chmod(locked.c_str(), 0200);
    std::vector<std::string> told;
    PartialJournal unreadable(locked, [&](const std::string& text) { told.push_back(text); });
    unreadable.sweep();
    unreadable.add(dir.path() / "b.wav.abcdef.part");
    ::chmod(locked.c_str(), 0600);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("can't be read (Permission denied)"), std::string::npos) << told[0];
    EXPECT_EQ(bytes_of(locked), record);
    EXPECT_TRUE(fs::exists(*partial));
}

TEST(StaleWebData, OriginFilesAreReadOnlyWhenWhole) {
    auto both = origin("http", "127.0.0.1", 8765) + origin("http", "127.0.0.1", 8765);
    auto parsed = parse_origin_file(both);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first.protocol, "http");
    EXPECT_EQ(parsed->first.host, "127.0.0.1");
    EXPECT_EQ(parsed->second.port, 8765);
    EXPECT_TRUE(parse_origin_file(origin("vondrel", "localhost", std::nullopt) + origin("https", "a.b", 443)));
    for (const std::string& broken : {std::string(), both.substr(0, both.size() - 1), both + "x",
                                      origin("http", "127.0.0.1", 8765)}) {
        EXPECT_FALSE(parse_origin_file(broken)) << broken.size();
    }
}

TEST(StaleWebData, OnlyEditorOriginsOnOtherPortsGo) {
    TempDir dir;
    const fs::path web = dir.path() / "web";
    auto editor = [](std::uint16_t port) { return origin("http", "127.0.0.1", port) + origin("http", "127.0.0.1", port); };
    store(web, "http_127.0.0.1_8765", editor(8765));
    store(web, "http_127.0.0.1_9000", editor(9000));
    store(web, "https_example.org_0", origin("https", "example.org", std::nullopt) + origin("https", "example.org", std::nullopt));
    store(web, "http_localhost_9000", origin("http", "localhost", 9000) + origin("http", "localhost", 9000));
    put(web / "storage" / "salt", "salt");

    forget_stale_editor_data(web, 8765);

    auto has = [&](const std::string& name) {
        return fs::exists(web / "localstorage" / (name + ".localstorage")) ||
               fs::exists(web / "localstorage" / (name + ".localstorage-wal")) ||
               fs::exists(web / "databases" / "indexeddb" / "v1" / name) ||
               fs::exists(web / "storage" / ("top-" + name));
    };
    EXPECT_TRUE(has("http_127.0.0.1_8765"));
    EXPECT_FALSE(has("http_127.0.0.1_9000"));
    EXPECT_TRUE(has("https_example.org_0"));
    EXPECT_TRUE(has("http_localhost_9000"));
    EXPECT_TRUE(fs::exists(web / "storage" / "salt"));

    // No port remembered: no editor origin is kept.
    forget_stale_editor_data(web, std::nullopt);
    EXPECT_FALSE(has("http_127.0.0.1_8765"));
    EXPECT_TRUE(has("https_example.org_0"));
}
