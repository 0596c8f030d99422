#include "prefs/prefs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "app/app.hpp"
#include "prefs/prefs_members.hpp"
#include "core/display_path.hpp"
#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

// One read–change–write at a time in this process.
std::mutex& prefs_write_lock() {
    static std::mutex lock;
    return lock;
}

// The text of `file`; a missing file (or folder above it) holds none. Fails
// only when the file is there but cannot be read.
Result<std::string> read_prefs_text(const std::filesystem::path& file) {
    auto text = read_file(file);
    if (!text && (text.error() == sys_error(ENOENT) || text.error() == sys_error(ENOTDIR))) return std::string();
    return text;
}

// Makes a rename inside `dir` durable. The new file is in place already, so
// a folder that refuses to be synced (some file systems do) is not an error.
void sync_folder(const std::filesystem::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// The file that writing `file` has to replace: `file` itself, or, when it
// is a symbolic link, the file at the end of its links (which need not exist
// yet). Renaming over the link itself would turn it into a plain file.
Result<std::filesystem::path> link_end(std::filesystem::path file) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return file;
        std::string target(4096, '\0');
        ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
        if (n < 0) return fail(sys_error(errno));
        target.resize(static_cast<std::size_t>(n));
        file = file.parent_path() / std::filesystem::path(target);  // an absolute target replaces
    }
    return fail(sys_error(ELOOP));
}

// Writes `text` in place of `file` through a temporary file beside it.
Status replace_file(App& app, const std::filesystem::path& file, const std::string& text) {
    auto failed = [&app](const std::filesystem::path& object, const std::string& error) {
        return fail(tr_with(app, "Couldn't write the settings file {path}: {error}",
                            {{"path", display_path(object)}, {"error", error}}));
    };
    auto dir = file.parent_path();
    if (auto made = create_dir_all(dir); !made) {
        return fail("Couldn't create " + display_path(dir) + ": " + made.error());
    }
    auto temporary = std::filesystem::path(file).replace_extension("json.tmp");
    // A write that fails (a full disk) leaves no half-written file behind.
    if (auto written = write_file(temporary, text, Flush::ToDisk); !written) {
        ::unlink(temporary.c_str());
        return failed(temporary, written.error());
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        Status renamed = failed(file, sys_error(errno));
        ::unlink(temporary.c_str());
        return renamed;
    }
    sync_folder(dir);
    return {};
}

// Stores `value_text`, the written form of a JSON value, under `key`.
Status set_pref_text(App& app, const std::string& key, std::string value_text) {
    auto link = prefs_path(app);
    if (!link) return fail("No config folder");
    auto file = link_end(*link);
    if (!file) {
        return fail(tr_with(app, "Couldn't read the settings file {path}: {error}",
                            {{"path", display_path(*link)}, {"error", file.error()}}));
    }
    std::lock_guard turn(prefs_write_lock());

    // A file that is there but cannot be read now (no permission, too many
    // open files, an I/O error) may hold settings that are fine: keep it
    // rather than replace it with the new key alone.
    auto stored = read_prefs_text(*file);
    if (!stored) {
        return fail(tr_with(app, "Couldn't read the settings file {path}: {error}",
                            {{"path", display_path(*file)}, {"error", stored.error()}}));
    }
    // Every other member is kept as it was written; a file that is not one
    // JSON object is replaced by one holding the new key alone.
    auto text = with_pref_text(*stored, key, std::move(value_text));
    if (!text) return fail("The setting is not valid UTF-8 text");
    return replace_file(app, *file, *text);
}

}  // namespace

std::optional<std::filesystem::path> prefs_path(App& app) {
    const auto& config = app.folders.config_dir;
    if (!config) return std::nullopt;
    return prefs_file_in(*config);
}

Prefs load_prefs(App& app) {
    auto file = prefs_path(app);
    if (!file) return {};
    auto text = read_prefs_text(*file);
    if (!text) return {};
    return parse_prefs(*text);
}

std::optional<std::filesystem::path> songs_folder_pref(App& app) {
    auto file = prefs_path(app);
    if (!file) return std::nullopt;
    auto text = read_prefs_text(*file);
    if (!text) return std::nullopt;
    auto members = object_member_texts(*text);
    if (!members) return std::nullopt;
    auto it = members->find("songs_dir");
    if (it == members->end()) return std::nullopt;
    auto bytes = path_from_json_text(it->second.value);
    if (!bytes || !bytes->starts_with('/')) return std::nullopt;
    return std::filesystem::path(*bytes);
}

Status set_pref(App& app, const std::string& key, const nlohmann::json& value) {
    auto text = pref_value_text(value);
    if (!text) return fail("The setting is not valid UTF-8 text");
    return set_pref_text(app, key, std::move(*text));
}

Status set_path_pref(App& app, const std::string& key, const std::filesystem::path& path) {
    return set_pref_text(app, key, path_json_text(path.native()));
}

}  // namespace vondrel
