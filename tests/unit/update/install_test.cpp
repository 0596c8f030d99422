// Unpacking update packages and swapping them in place of the installation.
#include <archive.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/files.hpp"
#include "package_fixture.hpp"
#include "support/temp_dir.hpp"
#include "update/install.hpp"
#include "update/install_swap.hpp"
#include "update/package_entries.hpp"
#include "update/previous_tree.hpp"
#include "update/program_check.hpp"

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
    std::ranges::sort(names);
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

// A relative path `depth` folders deep.
std::string deep_path(std::size_t depth) {
    std::string path;
    for (std::size_t i = 0; i < depth; ++i) path += "d/";
    return path + "f";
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
        EXPECT_EQ(mode_of(into_ / "bin/vondrel") & 0700u, 0700u);
        fs::remove_all(into_);
        fs::create_directory(into_);
    }
}

TEST_F(ExtractTest, KeepsNoSetuidSetgidOrStickyBitsAndHonoursTheUmask) {
    const mode_t mask = ::umask(027);
    ::umask(mask);
    auto package = test::tar_gz({file("tool", "x", 04755), file("group", "y", 02750), folder("shared", 01777)});
    ASSERT_TRUE(extract_package(package, into_));
    EXPECT_EQ(mode_of(into_ / "tool"), 0755u & ~mask);
    EXPECT_EQ(mode_of(into_ / "group"), 0750u & ~mask);
    EXPECT_EQ(mode_of(into_ / "shared"), (0777u & ~mask) | 0700u);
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
        {"too deep", test::tar_gz(with(good, file(deep_path(65), "x"))), "lies too deep"},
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

TEST(PackageEntries, RefusesAPackageThatUnpacksToMoreThanItsLimit) {
    auto package = test::tar_gz({file("a", std::string(600, 'a')), file("b", std::string(600, 'b'))});
    EXPECT_TRUE(package_detail::read_package_entries(package, 1200));
    auto entries = package_detail::read_package_entries(package, 1199);
    ASSERT_FALSE(entries);
    EXPECT_NE(entries.error().find("unpacks to more than 1199 bytes"), std::string::npos) << entries.error();
}

TEST_F(ExtractTest, RefusesAFolderThatIsNotEmpty) {
    ASSERT_TRUE(write_file(into_ / "old", "keep"));
    auto result = extract_package(test::tar_gz(installation_tree("marker")), into_);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("is not empty"), std::string::npos) << result.error();
    EXPECT_EQ(*read_file(into_ / "old"), "keep");
}

// Beside the prefix after an install: the previous tree, kept until the new
// version is confirmed, and the mark that it is not yet.
const std::vector<std::string> kAfterInstall = {".vondrel.pending", ".vondrel.previous", "vondrel"};

// An installed tree at <tmp>/apps/vondrel that the tests replace.
class InstallTest : public ::testing::Test {
public:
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
    std::vector<fs::path> keep_;
};

// Runs as a test body so that the fixture's members are reachable.
class InstallTestCase : public InstallTest {
    void TestBody() override {}
};

// An update replaces the tree only when everything in it is the package's
// own; anything else, or a folder the user keeps there, refuses the update
// before anything is written.
TEST_F(InstallTest, ReplacesOnlyATreeThatHoldsNothingButItsOwnEntries) {
    const auto package = test::tar_gz(installation_tree("new-only", "vondrel-linux-x86_64"));
    struct Case {
        std::string name;
        std::function<void(InstallTest&)> arrange;
        std::string refused;  // a part of the failure; empty: installs
    };
    auto put = [](const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(write_file(path, bytes));
    };
    const std::vector<Case> cases = {
        {"a clean tree", [](InstallTest&) {}, ""},
        {"a clean tree from before the list (1.1.7)",
         [](InstallTest& t) { fs::remove(t.prefix_ / "lib/vondrel/installed-files"); fs::remove(t.prefix_ / "old-only"); },
         ""},
        {"byte-code caches of the engine",
         [&](InstallTest& t) { put(t.prefix_ / "lib/vondrel/resources/app/__pycache__/x.pyc", "pyc"); }, ""},
        {"a file of the user's", [&](InstallTest& t) { put(t.prefix_ / "notes.txt", "mine"); }, "notes.txt"},
        {"a songs folder",
         [&](InstallTest& t) {
             put(t.prefix_ / "Song One/stems/vocals.mp3", "la la");
             put(t.prefix_ / "Song Two/click.wav", "tick");
         },
         "(Song One, Song Two)"},
        {"a file inside the package's folders",
         [&](InstallTest& t) { put(t.prefix_ / "lib/vondrel/resources/app/mine.py", "mine"); },
         "lib/vondrel/resources/app/mine.py"},
        {"the songs folder, even where a list would name it",
         [](InstallTest& t) { t.keep_ = {t.prefix_ / "old-only"}; },
         "which an update must not replace"},
        {"the data folder", [&](InstallTest& t) { t.keep_ = {t.prefix_ / "lib/vondrel"}; }, "must not replace"},
        {"a tarball merged into ~/.local (1.1.7)",
         [&](InstallTest& t) {
             fs::remove(t.prefix_ / "lib/vondrel/installed-files");
             fs::remove(t.prefix_ / "old-only");
             put(t.prefix_ / "share/applications/com.quorlane.vondrel.desktop", "[Desktop Entry]");
             put(t.prefix_ / "share/applications/editor.desktop", "[Desktop Entry]");
             put(t.prefix_ / "share/keyrings/login.keyring", "secret");
             put(t.prefix_ / "share/Trash/files/old.txt", "x");
             put(t.prefix_ / "bin/other-tool", "#!/bin/sh");
         },
         "(bin/other-tool, share/Trash, share/applications/editor.desktop, …)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTestCase t;
        c.arrange(t);
        auto before = snapshot(t.prefix_);
        Installation installation = t.installation();
        installation.keep = t.keep_;
        auto installed = install_package(installation, package);
        if (c.refused.empty()) {
            ASSERT_TRUE(installed) << installed.error();
            EXPECT_EQ(*read_file(t.prefix_ / "new-only"), "new-only");
            EXPECT_FALSE(fs::exists(t.prefix_ / "old-only"));
            EXPECT_EQ(names_in(t.apps_), kAfterInstall);
        } else {
            ASSERT_FALSE(installed);
            EXPECT_NE(installed.error().find(c.refused), std::string::npos) << installed.error();
            EXPECT_NE(installed.error().find(t.prefix_.string()), std::string::npos) << installed.error();
            EXPECT_EQ(snapshot(t.prefix_), before) << "the tree is untouched";
            EXPECT_EQ(names_in(t.apps_), std::vector<std::string>{"vondrel"});
        }
    }
}

// Release tarballs are written by the packaging in GNU tar format: names and
// link targets longer than a header holds go into entries of their own,
// members are sorted and owned by 0/0. The updater installs one like any other.
TEST_F(InstallTest, InstallsAPackageInTheFormOfTheReleaseTarballs) {
    const std::string top = "vondrel-linux-x86_64";
    const std::string long_dir = "lib/vondrel/resources/app/" + std::string(120, 'p');
    auto entries = installation_tree("new-only", top);
    entries.pop_back();  // the tree's own list, written again below
    entries.push_back(folder(top + "/" + long_dir));
    entries.push_back(file(top + "/" + long_dir + "/module.py", "long\n"));
    entries.push_back(symlink(top + "/bin/engine", "../" + long_dir + "/module.py"));
    std::string list;
    for (const auto& entry : entries)
        if (entry.path != top) list += entry.path.substr(top.size() + 1) + "\n";
    entries.push_back(file(top + "/lib/vondrel/installed-files", list + "lib/vondrel/installed-files\n"));

    auto package = test::in_release_form(test::tar_gz(entries));
    ASSERT_TRUE(package) << package.error();
    ASSERT_EQ(test::tar_format_of(*package), ARCHIVE_FORMAT_TAR_GNUTAR);

    auto installed = install_package(installation(), *package);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*read_file(prefix_ / "new-only"), "new-only");
    EXPECT_EQ(*read_file(prefix_ / long_dir / "module.py"), "long\n");
    EXPECT_EQ(fs::read_symlink(prefix_ / "bin/engine"), fs::path("../" + long_dir + "/module.py"));
    EXPECT_EQ(*read_file(prefix_ / "bin/engine"), "long\n");
    EXPECT_EQ(mode_of(prefix_ / "bin/vondrel") & 0700u, 0700u);
    EXPECT_FALSE(fs::exists(prefix_ / "old-only"));
    EXPECT_EQ(names_in(apps_), kAfterInstall);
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

// The real calls, with the exchange refused as a file system without it does.
InstallHooks without_exchange() {
    InstallHooks hooks = system_install_hooks();
    hooks.exchange_paths = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
    return hooks;
}

TEST_F(InstallTest, TheExchangeOrItsTwoRenamesInstall) {
    for (bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "two renames");
        InstallTestCase t;
        InstallHooks hooks = exchange ? system_install_hooks() : without_exchange();
        auto installed = install_package_with(t.installation(), test::tar_gz(installation_tree("new-only")), hooks);
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(*read_file(t.prefix_ / "new-only"), "new-only");
        EXPECT_EQ(names_in(t.apps_), kAfterInstall);
    }
}

TEST_F(InstallTest, AFailedSwapKeepsTheOldTree) {
    auto package = test::tar_gz(installation_tree("new-only"));
    const std::string prefix = prefix_.string();
    struct Case {
        std::string name;
        bool exchange_fails;  // with EXDEV; otherwise it is unsupported and the renames run
        bool fail_moving_aside;
        bool fail_moving_in;
    };
    for (const Case& c : {Case{"the exchange", true, false, false}, Case{"moving the old tree aside", false, true, false},
                          Case{"moving the new tree in", false, false, true}}) {
        SCOPED_TRACE(c.name);
        InstallHooks hooks = without_exchange();
        if (c.exchange_fails) {
            hooks.exchange_paths = [](const char*, const char*) {
                errno = EXDEV;
                return -1;
            };
        }
        hooks.rename_path = [&](const char* from, const char* to) {
            if ((c.fail_moving_aside && prefix == from) || (c.fail_moving_in && prefix == to &&
                                                            std::string(from).find(".vondrel.new-") != std::string::npos)) {
                errno = EXDEV;
                return -1;
            }
            return ::rename(from, to);
        };
        auto installed = install_package_with(installation(), package, hooks);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find("Invalid cross-device link"), std::string::npos) << installed.error();
        expect_old_tree_intact();
    }
}

TEST_F(InstallTest, SaysWhereTheOldTreeIsWhenEvenTheRollbackFailsAndTheNextLaunchPutsItBack) {
    const std::string prefix = prefix_.string();
    InstallHooks hooks = without_exchange();
    hooks.rename_path = [&](const char* from, const char* to) {
        if (prefix == to) {
            errno = EXDEV;
            return -1;
        }
        return ::rename(from, to);
    };
    auto installed = install_package_with(installation(), test::tar_gz(installation_tree("new-only")), hooks);
    ASSERT_FALSE(installed);
    auto names = names_in(apps_);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".vondrel.old-", 0), 0u);
    EXPECT_NE(installed.error().find("the previous installation is left in " + (apps_ / names[0]).string()),
              std::string::npos)
        << installed.error();

    auto notes = recover_installation(prefix_, {});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("the previous installation is back in " + prefix), std::string::npos) << notes[0];
    expect_old_tree_intact();
}

// Whatever the moment the process dies during an install, the prefix holds a
// complete tree, and the next launch's recovery leaves nothing beside it.
TEST_F(InstallTest, AnInstallCutShortAtAnyStepLeavesARunnableTree) {
    auto package = test::tar_gz(installation_tree("new-only", "vondrel-linux-x86_64"));
    struct Case {
        std::string name;
        bool exchange;
        InstallStep step;
    };
    const Case cases[] = {
        {"mid-extract", true, InstallStep::Extracting},
        {"after staging", true, InstallStep::Staged},
        {"right after the exchange", true, InstallStep::Swapping},
        {"after the exchange", true, InstallStep::Swapped},
        {"between the two renames", false, InstallStep::Swapping},
        {"after the two renames", false, InstallStep::Swapped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTestCase t;
        pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            InstallHooks hooks = c.exchange ? system_install_hooks() : without_exchange();
            InstallGate gate;
            hooks.gate = &gate;
            hooks.at_step = [&](InstallStep step) {
                if (step == c.step) ::_exit(42);
            };
            (void)install_package_with(t.installation(), package, hooks);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "the child died at its step";

        (void)recover_installation(t.prefix_, {});
        EXPECT_EQ(names_in(t.apps_), std::vector<std::string>{"vondrel"}) << "nothing beside the tree";
        ASSERT_TRUE(fs::exists(t.prefix_ / "bin/vondrel")) << "a runnable tree at the prefix";
        bool is_new = fs::exists(t.prefix_ / "new-only");
        EXPECT_TRUE(is_new || snapshot(t.prefix_) == t.before_);
        if (is_new) {
            EXPECT_EQ(*read_file(t.prefix_ / "new-only"), "new-only");
            EXPECT_TRUE(fs::exists(t.prefix_ / "lib/vondrel/resources/app/vondrel.py"));
        }
    }
}

TEST_F(InstallTest, TheRecoveryRemovesNoTreeThatHoldsTheUsersFiles) {
    fs::path aside = apps_ / ".vondrel.old-Ab12Cd";
    fs::create_directories(aside / "bin");
    ASSERT_TRUE(write_file(aside / "bin/vondrel", "old"));
    fs::create_directories(aside / "My Song");
    ASSERT_TRUE(write_file(aside / "My Song/vocals.mp3", "la la"));
    fs::path staging = apps_ / ".vondrel.new-Xy34Zw";
    fs::create_directories(staging / "lib");
    fs::path unrelated = apps_ / ".vondrel.old-notes";
    fs::create_directories(unrelated);

    auto notes = recover_installation(prefix_, {});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("Left " + aside.string() + " in place"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("My Song"), std::string::npos) << notes[0];
    EXPECT_EQ(*read_file(aside / "My Song/vocals.mp3"), "la la");
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(fs::exists(unrelated)) << "only the installer's own names are looked at";
    EXPECT_EQ(snapshot(prefix_), before_);
}

TEST(InstallGateTest, StoppingWaitsForTheInstallAndRefusesNewOnes) {
    InstallGate gate;
    ASSERT_TRUE(gate.enter());
    EXPECT_FALSE(gate.stop_and_wait(std::chrono::milliseconds(1))) << "an install is still running";
    EXPECT_TRUE(gate.stopping());
    std::thread finisher([&] { gate.leave(); });
    EXPECT_TRUE(gate.stop_and_wait(std::chrono::hours(1)));
    finisher.join();
    EXPECT_FALSE(gate.enter()) << "no install starts once the process is ending";
}

TEST_F(InstallTest, AnInstallBacksOutWhenTheProcessIsEnding) {
    InstallHooks hooks = system_install_hooks();
    InstallGate gate;
    hooks.gate = &gate;
    hooks.at_step = [&](InstallStep step) {
        if (step == InstallStep::Extracting) (void)gate.stop_and_wait(std::chrono::milliseconds(0));
    };
    auto installed = install_package_with(installation(), test::tar_gz(installation_tree("new-only")), hooks);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("vondrel is closing"), std::string::npos) << installed.error();
    expect_old_tree_intact();
}

// A tree whose program cannot run here never replaces one that can.
TEST_F(InstallTest, RefusesATreeWhoseProgramCannotRunHere) {
    auto replaced = [](std::vector<TarEntry> tree, const std::string& path, std::optional<TarEntry> by) {
        std::vector<TarEntry> out;
        for (auto& entry : tree) {
            if (entry.path != path) out.push_back(entry);
            else if (by) out.push_back(*by);
        }
        return out;
    };
    const auto tree = installation_tree("new-only");
    std::string other_machine = test::runnable_program();
    other_machine[18] = static_cast<char>(other_machine[18] ^ 0x40);  // e_machine
    std::string other_class = test::runnable_program();
    other_class[4] = other_class[4] == 2 ? 1 : 2;  // EI_CLASS
    std::string failing = *read_file("/bin/false");
    struct Case {
        std::string name;
        std::vector<TarEntry> entries;
        std::string error;
    };
    const Case cases[] = {
        {"another machine", replaced(tree, "bin/vondrel", file("bin/vondrel", other_machine, 0755)), "another machine"},
        {"another class", replaced(tree, "bin/vondrel", file("bin/vondrel", other_class, 0755)), "another machine"},
        {"not a program", replaced(tree, "bin/vondrel", file("bin/vondrel", "#!/bin/sh\nexit 0\n", 0755)),
         "no ELF header"},
        {"no bundle type", replaced(tree, "lib/vondrel/bundle-type", std::nullopt), "bundle-type does not say tarball"},
        {"a system package's tree", replaced(tree, "lib/vondrel/bundle-type", file("lib/vondrel/bundle-type", "deb\n")),
         "bundle-type does not say tarball"},
        {"a failing self-check", replaced(tree, "bin/vondrel", file("bin/vondrel", failing, 0755)),
         "--version exited with status 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto installed = install_package(installation(), test::tar_gz(c.entries));
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
        expect_old_tree_intact();
    }
}

// The previous tree stays until the new version reaches the editor; a
// launch after one that died before it did puts it back. A first start the
// user closed is no failure: the next launch is again a first start.
TEST_F(InstallTest, ThePreviousTreeStaysUntilConfirmedAndComesBackWhenNeverConfirmed) {
    enum class Then { Confirmed, ClosedByTheUser, Died };
    for (Then then : {Then::Confirmed, Then::ClosedByTheUser, Then::Died}) {
        SCOPED_TRACE(then == Then::Confirmed         ? "reached the editor"
                     : then == Then::ClosedByTheUser ? "closed before the editor"
                                                     : "died before the editor");
        InstallTestCase t;
        ASSERT_TRUE(install_package(t.installation(), test::tar_gz(installation_tree("new-only"))));
        EXPECT_EQ(snapshot(previous_tree_path(t.prefix_)), t.before_);
        EXPECT_EQ(*read_file(pending_marker_path(t.prefix_)), "installed\n");

        auto first = settle_pending_update(t.prefix_, {});  // the restart into the new version
        EXPECT_FALSE(first.rolled_back);
        EXPECT_TRUE(first.notes.empty());
        if (then == Then::Confirmed) {
            EXPECT_TRUE(confirm_update(t.prefix_, {}).empty());
            EXPECT_FALSE(settle_pending_update(t.prefix_, {}).rolled_back);
            EXPECT_EQ(*read_file(t.prefix_ / "new-only"), "new-only");
            EXPECT_EQ(names_in(t.apps_), std::vector<std::string>{"vondrel"});
        } else if (then == Then::ClosedByTheUser) {
            give_pending_update_another_start(t.prefix_);
            EXPECT_FALSE(settle_pending_update(t.prefix_, {}).rolled_back);
            EXPECT_EQ(*read_file(t.prefix_ / "new-only"), "new-only");
            EXPECT_EQ(snapshot(previous_tree_path(t.prefix_)), t.before_) << "kept until confirmed";
            EXPECT_TRUE(confirm_update(t.prefix_, {}).empty());
            EXPECT_EQ(names_in(t.apps_), std::vector<std::string>{"vondrel"});
        } else {
            auto next = settle_pending_update(t.prefix_, {});
            EXPECT_TRUE(next.rolled_back);
            ASSERT_FALSE(next.notes.empty());
            EXPECT_NE(next.notes[0].find("the previous version is back in " + t.prefix_.string()), std::string::npos)
                << next.notes[0];
            EXPECT_EQ(snapshot(t.prefix_), t.before_);
            EXPECT_EQ(names_in(t.apps_), std::vector<std::string>{"vondrel"});
        }
    }
}

TEST(ProgramCheck, ASelfCheckThatDoesNotEndInTimeFails) {
    TempDir dir;
    fs::path program = dir / "hangs";
    ASSERT_TRUE(write_file(program, "#!/bin/sh\nexec sleep 600\n"));
    fs::permissions(program, fs::perms::owner_all);
    auto checked = self_check(program, std::chrono::milliseconds(50));
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().find("did not end in time"), std::string::npos) << checked.error();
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
