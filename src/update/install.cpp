#include "update/install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>
#include <system_error>

#include "app/paths.hpp"
#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "update/install_swap.hpp"
#include "update/previous_tree.hpp"
#include "update/program_check.hpp"
#include "update/tree_owner.hpp"

namespace vondrel {
namespace {

namespace fs = std::filesystem;

// The prefix with no trailing separator, so that its name and parent are real.
fs::path clean_prefix(const fs::path& prefix) {
    fs::path clean = prefix.lexically_normal();
    if (!clean.has_filename() && clean.has_parent_path() && clean != clean.root_path()) clean = clean.parent_path();
    return clean;
}

std::string cannot_update(const std::string& why) { return "This copy of vondrel cannot update itself: " + why; }

// A fresh folder beside the prefix: <parent>/.<name>.<role>-XXXXXX.
Result<fs::path> make_sibling_folder(const fs::path& prefix, std::string_view role) {
    std::string pattern =
        (prefix.parent_path() / ("." + prefix.filename().string() + "." + std::string(role) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return fail("Couldn't create a folder beside " + prefix.string() + ": " + sys_error(errno));
    return fs::path(pattern);
}

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

Status check_layout(const fs::path& tree) {
    struct stat st;
    fs::path program = tree / tree_program();
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("The update package has no " + tree_program().string());
    if ((st.st_mode & 0111) == 0) return fail("The update package's " + tree_program().string() + " is not executable");
    fs::path engine = tree / tree_engine_script();
    if (::stat(engine.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("The update package has no " + tree_engine_script().string());
    return {};
}

// Puts everything the new tree holds on the disk before it takes the
// prefix's place, so that a crash cannot leave a half-written installation.
Status flush_tree(const fs::path& tree) {
    UniqueFd folder(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || ::syncfs(folder.get()) != 0)
        return fail("Couldn't write the update to the disk: " + sys_error(errno));
    return {};
}

void flush_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// Unpacks and checks the new tree in `staging`, with the prefix's own
// permissions on its top folder.
Status prepare(const fs::path& prefix, const fs::path& staging, std::string_view tar_gz, const InstallHooks& hooks) {
    std::size_t written = 0;
    auto on_entry = [&]() -> Status {
        if (hooks.gate->stopping()) return fail("The update was stopped because vondrel is closing");
        if (++written == 2) hooks.at_step(InstallStep::Extracting);
        return {};
    };
    if (auto extracted = extract_package_with(tar_gz, staging, on_entry); !extracted) return extracted;
    if (auto layout = check_layout(staging); !layout) return layout;
    if (auto runs = hooks.check_tree(staging); !runs) return runs;
    struct stat st;
    if (::stat(prefix.c_str(), &st) != 0) return fail("Couldn't read " + prefix.string() + ": " + sys_error(errno));
    if (::chmod(staging.c_str(), (st.st_mode & 0777) | 0700) != 0)
        return fail("Couldn't prepare the update: " + sys_error(errno));
    return flush_tree(staging);
}

bool exchange_unsupported(int errnum) { return errnum == EINVAL || errnum == ENOSYS || errnum == EOPNOTSUPP; }

// Moves the prefix aside and the staging tree into its place with two
// renames, for file systems that cannot exchange. On failure the old tree
// is back at the prefix, unless even that rename failed, which the text
// then says.
Status swap_by_renames(const fs::path& prefix, const fs::path& staging, const fs::path& aside,
                       const InstallHooks& hooks) {
    if (hooks.rename_path(prefix.c_str(), aside.c_str()) != 0)
        return fail("Couldn't move " + prefix.string() + " aside: " + sys_error(errno));
    hooks.at_step(InstallStep::Swapping);
    if (hooks.rename_path(staging.c_str(), prefix.c_str()) != 0) {
        std::string text = "Couldn't move the update into " + prefix.string() + ": " + sys_error(errno);
        if (hooks.rename_path(aside.c_str(), prefix.c_str()) != 0)
            text += "; the previous installation is left in " + aside.string() + ": " + sys_error(errno);
        return fail(std::move(text));
    }
    return {};
}

// Puts the staging tree at the prefix and the old tree at `aside` (an empty
// folder beside them). The two trees are exchanged in one step where the
// file system can, so that the prefix always holds a complete tree.
Status swap_in(const fs::path& prefix, const fs::path& staging, const fs::path& aside, const InstallHooks& hooks) {
    if (hooks.exchange_paths(staging.c_str(), prefix.c_str()) != 0) {
        if (!exchange_unsupported(errno))
            return fail("Couldn't move the update into " + prefix.string() + ": " + sys_error(errno));
        return swap_by_renames(prefix, staging, aside, hooks);
    }
    hooks.at_step(InstallStep::Swapping);
    // The old tree now has the staging folder's name; a failure here leaves
    // it there, where the next start-up removes it.
    (void)hooks.rename_path(staging.c_str(), aside.c_str());
    return {};
}

bool is_sibling_of(const std::string& name, const std::string& prefix_name, std::string_view role) {
    std::string start = "." + prefix_name + "." + std::string(role) + "-";
    return name.size() == start.size() + 6 && name.starts_with(start);
}

}  // namespace

Installation installation_at(const fs::path& resource_dir) {
    Installation installation;
    installation.prefix = clean_prefix(resource_dir / ".." / "..");
    installation.bundle_type = "unknown";
    if (auto text = read_file(installation.prefix / tree_bundle_type())) {
        std::string_view word = trim(*text);
        word = word.substr(0, word.find_first_of(" \t\r\n\v\f"));
        if (!word.empty()) installation.bundle_type = std::string(word);
    }
    return installation;
}

Status check_updatable(const Installation& installation) {
    const std::string& type = installation.bundle_type;
    if (type == "deb")
        return fail("This copy of vondrel is installed by the system's package manager; update it there.");
    if (type == "unknown") return fail("This copy of vondrel is a development build and does not update itself.");
    if (type != "tarball") return fail(cannot_update("it is a \"" + type + "\" installation"));
    fs::path prefix = clean_prefix(installation.prefix);
    struct stat st;
    fs::path program = prefix / tree_program();
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(cannot_update(program.string() + " is missing"));
    for (const fs::path& folder : {prefix, prefix.parent_path()})
        if (::access(folder.c_str(), W_OK) != 0) return fail(cannot_update(folder.string() + " is not writable"));
    return {};
}

InstallHooks system_install_hooks() {
    InstallHooks hooks;
    hooks.rename_path = [](const char* from, const char* to) { return std::rename(from, to); };
    hooks.exchange_paths = [](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
    };
    hooks.check_tree = [](const fs::path& tree) {
        return check_new_tree(tree, "/proc/self/exe", std::chrono::seconds(5));
    };
    return hooks;
}

Status install_package(const Installation& installation, std::string_view tar_gz) {
    return install_package_with(installation, tar_gz, system_install_hooks());
}

// Leaves the gate when the install ends, however it ends.
struct GatePass {
    explicit GatePass(InstallGate& g) : gate(g) {}
    ~GatePass() { gate.leave(); }
    InstallGate& gate;
};

Status install_package_with(const Installation& installation, std::string_view tar_gz, const InstallHooks& hooks) {
    fs::path prefix = clean_prefix(installation.prefix);
    if (auto own = check_only_own_entries(prefix, installation.keep); !own) return own;
    if (!hooks.gate->enter()) return fail("The update was stopped because vondrel is closing");
    GatePass pass(*hooks.gate);

    auto staging = make_sibling_folder(prefix, "new");
    if (!staging) return fail(staging.error());
    if (auto prepared = prepare(prefix, *staging, tar_gz, hooks); !prepared) {
        remove_tree(*staging);
        return prepared;
    }
    hooks.at_step(InstallStep::Staged);
    auto aside = make_sibling_folder(prefix, "old");
    if (!aside) {
        remove_tree(*staging);
        return fail(aside.error());
    }
    if (auto swapped = swap_in(prefix, *staging, *aside, hooks); !swapped) {
        remove_tree(*staging);
        ::rmdir(aside->c_str());  // only when empty: a tree left there stays
        return swapped;
    }
    flush_folder(prefix.parent_path());
    hooks.at_step(InstallStep::Swapped);
    // The exchange left the old tree under the staging name when the rename
    // after it failed.
    fs::path old_tree = fs::exists(*staging) ? *staging : *aside;
    if (old_tree != *aside) ::rmdir(aside->c_str());
    // Kept until the new version has reached the editor once.
    if (!keep_previous_tree(prefix, old_tree)) remove_tree(old_tree);
    return {};
}

std::vector<std::string> recover_installation(const fs::path& raw_prefix, const std::vector<fs::path>& keep) {
    std::vector<std::string> notes;
    fs::path prefix = clean_prefix(raw_prefix);
    std::string name = prefix.filename().string();
    std::vector<fs::path> staging, aside;
    std::error_code ec;
    for (fs::directory_iterator it(prefix.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (is_sibling_of(entry, name, "new")) staging.push_back(it->path());
        if (is_sibling_of(entry, name, "old")) aside.push_back(it->path());
    }
    if (ec) return notes;
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(prefix, missing)) && aside.size() == 1) {
        if (std::rename(aside[0].c_str(), prefix.c_str()) == 0) {
            notes.push_back("An update was cut short: the previous installation is back in " + prefix.string());
            aside.clear();
        } else {
            notes.push_back("Couldn't put the previous installation back from " + aside[0].string() + ": " +
                            sys_error(errno));
            return notes;
        }
    }
    // A staging folder holds the package's files, or the old tree after the
    // exchange, which was checked before the install began.
    for (const auto& folder : staging) remove_tree(folder);
    for (const auto& folder : aside) {
        if (auto own = check_only_own_entries(folder, keep); !own) {
            notes.push_back("Left " + folder.string() + " in place: " + own.error());
            continue;
        }
        if (std::error_code failed; fs::remove_all(folder, failed), failed)
            notes.push_back("Couldn't remove " + folder.string() + ": " + failed.message());
    }
    return notes;
}

}  // namespace vondrel
