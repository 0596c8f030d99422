// Unpacking update packages and swapping them in place of the installation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "package_fixture.hpp"
#include "support/temp_dir.hpp"
#include "update/install.hpp"
#include "update/install_swap.hpp"

namespace vondrel {
namespace {

namespace fs = std::filesystem;
using test::file;
using test::gzip_of;
using test::folder;
using test::installation_tree;
using test::special;
using test::symlink;
using test::TarEntry;
using test::TempDir;

// Every path under `root` (relative) with its kind and content, to compare trees.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string rel = item.path().lexically_relative(root).string();
        if (item.is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            out[rel] = "<dir>";
        } else {
            out[rel] = *read_file(item.path());
        }
    }
    return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::vector<TarEntry> with(std::vector<TarEntry> entries, TarEntry extra) {
    entries.push_back(std::move(extra));
    return entries;
}

class ExtractTest : public ::testing::Test {
protected:
    ExtractTest() { fs::create_directory(into_); }
    TempDir dir_;
    fs::path into_ = dir_ / "into";
};

TEST_F(ExtractTest, UnpacksATreeWithOrWithoutATopFolder) {
    for (std::string top : {"", "vondrel-1.2.3", "./vondrel-1.2.3"}) {
        SCOPED_TRACE("top folder: " + top);
        auto entries = installation_tree("marker", top);
        entries.push_back(symlink((top.empty() ? "" : top + "/") + "bin/engine", "../lib/vondrel/resources/app/vondrel.py"));
        ASSERT_TRUE(extract_package(test::tar_gz(entries), into_));
        EXPECT_EQ(*read_file(into_ / "marker"), "marker");
        EXPECT_EQ(*read_file(into_ / "bin/engine"), "print('marker')\n");
        EXPECT_EQ(mode_of(into_ / "bin/vondrel"), 0755u);
        fs::remove_all(into_);
        fs::create_directory(into_);
    }
}

TEST_F(ExtractTest, KeepsNoSetuidSetgidOrStickyBits) {
    auto package = test::tar_gz({file("tool", "x", 04755), file("group", "y", 02750), folder("shared", 01777)});
    ASSERT_TRUE(extract_package(package, into_));
    EXPECT_EQ(mode_of(into_ / "tool"), 0755u);
    EXPECT_EQ(mode_of(into_ / "group"), 0750u);
    EXPECT_EQ(mode_of(into_ / "shared"), 0777u);
}

TEST_F(ExtractTest, RefusesUnsafeOrDamagedPackagesAndWritesNothing) {
    const auto good = installation_tree("marker");
    // Bytes that do not compress, so that cutting the archive cuts into them.
    std::string noise(65536, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    auto whole = test::tar_gz(with(good, file("noise", noise)));
    struct Case {
        std::string name;
        std::string package;
        std::string error;
    };
    const Case cases[] = {
        {"dot-dot", test::tar_gz(with(good, file("../x", "evil"))), "leaves the package folder"},
        {"absolute", test::tar_gz(with(good, file("/abs", "evil"))), "absolute path"},
        {"inner dot-dot", test::tar_gz(with(good, file("a/../../x", "evil"))), "leaves the package folder"},
        {"link up", test::tar_gz(with(good, symlink("lib/evil", "../../etc"))), "leads outside"},
        {"link absolute", test::tar_gz(with(good, symlink("evil", "/etc/passwd"))), "link to an absolute path"},
        {"link through link", test::tar_gz(with(with(good, symlink("d/up", "..")), symlink("d/e", "up/.."))),
         "leads outside"},
        {"link loop", test::tar_gz(with(with(good, symlink("a", "b")), symlink("b", "a"))), "loops"},
        {"write through link", test::tar_gz(with(with(good, symlink("l", "bin")), file("l/x", "evil"))),
         "which is not a folder"},
        {"hard link", test::tar_gz(with(good, special("hard", TarEntry::Type::HardLink, "bin/vondrel"))),
         "hard link"},
        {"fifo", test::tar_gz(with(good, special("fifo", TarEntry::Type::Fifo))), "FIFO"},
        {"device", test::tar_gz(with(good, special("null", TarEntry::Type::CharDevice))), "device"},
        {"twice", test::tar_gz(with(good, file("marker", "again"))), "appears twice"},
        {"not compressed", test::plain_tar(good), "not a gzip-compressed tar archive"},
        {"garbage", std::string(4096, 'g'), "not a gzip-compressed tar archive"},
        {"truncated", whole.substr(0, whole.size() / 2), "damaged"},
        {"gzip of garbage", gzip_of(std::string(4096, 'g')), "damaged"},
        {"empty", test::tar_gz({}), "empty"},
        // Found only while writing: what was already written goes again.
        {"name too long", test::tar_gz(with(good, file(std::string(300, 'n'), "x"))), "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = extract_package(c.package, into_);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
        EXPECT_TRUE(fs::is_empty(into_));
        EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"into"});
    }
}

TEST_F(ExtractTest, RefusesAFolderThatIsNotEmpty) {
    ASSERT_TRUE(write_file(into_ / "old", "keep"));
    auto result = extract_package(test::tar_gz(installation_tree("marker")), into_);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("is not empty"), std::string::npos) << result.error();
    EXPECT_EQ(*read_file(into_ / "old"), "keep");
}

// An installed tree at <tmp>/apps/vondrel that the tests replace.
class InstallTest : public ::testing::Test {
protected:
    InstallTest() {
        for (const auto& entry : installation_tree("old-only")) {
            fs::path path = prefix_ / entry.path;
            if (entry.type == TarEntry::Type::Directory) {
                fs::create_directories(path);
                continue;
            }
            fs::create_directories(path.parent_path());
            EXPECT_TRUE(write_file(path, entry.content));
            fs::permissions(path, static_cast<fs::perms>(entry.mode));
        }
        before_ = snapshot(prefix_);
    }

    Installation installation() const { return installation_at(prefix_ / "lib" / "vondrel"); }

    void expect_old_tree_intact() {
        EXPECT_EQ(snapshot(prefix_), before_);
        EXPECT_EQ(names_in(apps_), std::vector<std::string>{"vondrel"});
    }

    TempDir dir_;
    fs::path apps_ = dir_ / "apps";
    fs::path prefix_ = apps_ / "vondrel";
    std::map<std::string, std::string> before_;
};

TEST_F(InstallTest, ReplacesTheTreeAndLeavesNothingBehind) {
    auto package = test::tar_gz(installation_tree("new-only", "vondrel-2.0.0"));
    auto installed = install_package(installation(), package);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*read_file(prefix_ / "new-only"), "new-only");
    EXPECT_EQ(*read_file(prefix_ / "bin/vondrel"), "#!/bin/sh\necho new-only\n");
    EXPECT_FALSE(fs::exists(prefix_ / "old-only"));
    EXPECT_EQ(*read_file(prefix_ / "lib/vondrel/bundle-type"), "tarball\n");
    EXPECT_EQ(names_in(apps_), std::vector<std::string>{"vondrel"});
}

TEST_F(InstallTest, RefusesAPackageWithoutTheLayoutAndKeepsTheOldTree) {
    auto tree = installation_tree("new-only");
    auto without = [&](const std::string& path) {
        std::vector<TarEntry> out;
        for (const auto& entry : tree)
            if (entry.path != path) out.push_back(entry);
        return out;
    };
    auto not_executable = without("bin/vondrel");
    not_executable.push_back(file("bin/vondrel", "#!/bin/sh\n", 0644));
    struct Case {
        std::vector<TarEntry> entries;
        std::string error;
    };
    const Case cases[] = {
        {without("bin/vondrel"), "has no bin/vondrel"},
        {without("lib/vondrel/resources/app/vondrel.py"), "has no lib/vondrel/resources/app/vondrel.py"},
        {not_executable, "bin/vondrel is not executable"},
        {with(tree, file("../escape", "x")), "leaves the package folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto installed = install_package(installation(), test::tar_gz(c.entries));
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
        expect_old_tree_intact();
    }
}

TEST_F(InstallTest, AFailedSwapKeepsTheOldTree) {
    auto package = test::tar_gz(installation_tree("new-only"));
    const std::string prefix = prefix_.string();
    struct Case {
        std::string name;
        bool fail_moving_aside;
        bool fail_moving_in;
    };
    for (const Case& c : {Case{"moving the old tree aside", true, false}, Case{"moving the new tree in", false, true}}) {
        SCOPED_TRACE(c.name);
        auto renames = [&](const char* from, const char* to) {
            if ((c.fail_moving_aside && prefix == from) || (c.fail_moving_in && prefix == to &&
                                                            std::string(from).find(".vondrel.new-") != std::string::npos)) {
                errno = EXDEV;
                return -1;
            }
            return ::rename(from, to);
        };
        auto installed = install_package_with(installation(), package, renames);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find("Invalid cross-device link"), std::string::npos) << installed.error();
        expect_old_tree_intact();
    }
}

TEST_F(InstallTest, SaysWhereTheOldTreeIsWhenEvenTheRollbackFails) {
    const std::string prefix = prefix_.string();
    auto renames = [&](const char* from, const char* to) {
        if (prefix == to) {
            errno = EXDEV;
            return -1;
        }
        return ::rename(from, to);
    };
    auto installed = install_package_with(installation(), test::tar_gz(installation_tree("new-only")), renames);
    ASSERT_FALSE(installed);
    auto names = names_in(apps_);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".vondrel.old-", 0), 0u);
    EXPECT_NE(installed.error().find("the previous installation is left in " + (apps_ / names[0]).string()),
              std::string::npos)
        << installed.error();
    EXPECT_EQ(snapshot(apps_ / names[0]), before_);
}

TEST_F(InstallTest, ReadsTheInstallationFromItsResourceFolder) {
    struct Case {
        std::string file_content;  // "-" for no file
        std::string bundle_type;
    };
    const Case cases[] = {{"tarball\n", "tarball"}, {"  deb  extra\n", "deb"}, {"\n", "unknown"}, {"-", "unknown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_content);
        fs::path type_file = prefix_ / "lib/vondrel/bundle-type";
        fs::remove(type_file);
        if (c.file_content != "-") {
            ASSERT_TRUE(write_file(type_file, c.file_content));
        }
        auto found = installation_at(prefix_ / "lib" / "vondrel");
        EXPECT_EQ(found.prefix, prefix_);
        EXPECT_EQ(found.bundle_type, c.bundle_type);
    }
    EXPECT_EQ(installation_at(prefix_ / "lib" / "vondrel" / "").prefix, prefix_);
}

TEST_F(InstallTest, OnlyAWritableTarballTreeIsUpdatable) {
    struct Case {
        std::string bundle_type;
        bool remove_program;
        std::string error;  // empty: updatable
    };
    const Case cases[] = {
        {"tarball", false, ""},
        {"deb", false, "installed by the system's package manager; update it there."},
        {"unknown", false, "is a development build and does not update itself."},
        {"snap", false, "cannot update itself"},
        {"tarball", true, "bin/vondrel is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle_type + (c.remove_program ? " without bin/vondrel" : ""));
        if (c.remove_program) fs::remove(prefix_ / "bin/vondrel");
        auto updatable = check_updatable({prefix_, c.bundle_type});
        if (c.error.empty()) {
            EXPECT_TRUE(updatable) << updatable.error();
        } else {
            ASSERT_FALSE(updatable);
            EXPECT_NE(updatable.error().find(c.error), std::string::npos) << updatable.error();
        }
    }
}

TEST_F(InstallTest, AFolderThisUserCannotWriteIsNotUpdatable) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write to any folder, so the permission check cannot fail";
    for (const fs::path& locked : {prefix_, apps_}) {
        SCOPED_TRACE(locked.string());
        fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
        auto updatable = check_updatable({prefix_, "tarball"});
        fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
        ASSERT_FALSE(updatable);
        EXPECT_NE(updatable.error().find(locked.string() + " is not writable"), std::string::npos) << updatable.error();
    }
}

}  // namespace
}  // namespace vondrel
