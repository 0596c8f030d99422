#include "update/install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"
#include "update/install_swap.hpp"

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
    fs::path program = tree / "bin" / "vondrel";
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("The update package has no bin/vondrel");
    if ((st.st_mode & 0111) == 0) return fail("The update package's bin/vondrel is not executable");
    fs::path engine = tree / "lib" / "vondrel" / "resources" / "app" / "vondrel.py";
    if (::stat(engine.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("The update package has no lib/vondrel/resources/app/vondrel.py");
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
Status prepare(const fs::path& prefix, const fs::path& staging, std::string_view tar_gz) {
    if (auto extracted = extract_package(tar_gz, staging); !extracted) return extracted;
    if (auto layout = check_layout(staging); !layout) return layout;
    struct stat st;
    if (::stat(prefix.c_str(), &st) != 0) return fail("Couldn't read " + prefix.string() + ": " + sys_error(errno));
    if (::chmod(staging.c_str(), (st.st_mode & 0777) | 0700) != 0)
        return fail("Couldn't prepare the update: " + sys_error(errno));
    return flush_tree(staging);
}

// Moves the prefix aside and the staging tree into its place. On failure the
// old tree is back at the prefix, unless even that rename failed, which the
// text then says.
Result<fs::path> swap_in(const fs::path& prefix, const fs::path& staging, const RenameFunction& rename_path) {
    auto aside = make_sibling_folder(prefix, "old");
    if (!aside) return fail(aside.error());
    if (rename_path(prefix.c_str(), aside->c_str()) != 0) {
        std::string text = "Couldn't move " + prefix.string() + " aside: " + sys_error(errno);
        ::rmdir(aside->c_str());
        return fail(std::move(text));
    }
    if (rename_path(staging.c_str(), prefix.c_str()) != 0) {
        std::string text = "Couldn't move the update into " + prefix.string() + ": " + sys_error(errno);
        if (rename_path(aside->c_str(), prefix.c_str()) != 0)
            text += "; the previous installation is left in " + aside->string() + ": " + sys_error(errno);
        return fail(std::move(text));
    }
    flush_folder(prefix.parent_path());
    return *aside;
}

}  // namespace

Installation installation_at(const fs::path& resource_dir) {
    Installation installation;
    installation.prefix = clean_prefix(resource_dir / ".." / "..");
    installation.bundle_type = "unknown";
    if (auto text = read_file(installation.prefix / "lib" / "vondrel" / "bundle-type")) {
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
    fs::path program = prefix / "bin" / "vondrel";
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(cannot_update(program.string() + " is missing"));
    for (const fs::path& folder : {prefix, prefix.parent_path()})
        if (::access(folder.c_str(), W_OK) != 0) return fail(cannot_update(folder.string() + " is not writable"));
    return {};
}

Status install_package(const Installation& installation, std::string_view tar_gz) {
    return install_package_with(installation, tar_gz, [](const char* from, const char* to) {
        return std::rename(from, to);
    });
}

Status install_package_with(const Installation& installation, std::string_view tar_gz,
                            const RenameFunction& rename_path) {
    fs::path prefix = clean_prefix(installation.prefix);
    auto staging = make_sibling_folder(prefix, "new");
    if (!staging) return fail(staging.error());
    if (auto prepared = prepare(prefix, *staging, tar_gz); !prepared) {
        remove_tree(*staging);
        return prepared;
    }
    auto aside = swap_in(prefix, *staging, rename_path);
    if (!aside) {
        remove_tree(*staging);
        return fail(aside.error());
    }
    // The running program keeps its open files; the names go now.
    remove_tree(*aside);
    return {};
}

}  // namespace vondrel
