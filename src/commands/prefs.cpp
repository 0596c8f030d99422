#include "commands/prefs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "app/app.hpp"
#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "core/unique_fd.hpp"

namespace vondrel {

namespace {

// One read–change–write at a time in this process.
std::mutex& prefs_write_lock() {
    static std::mutex lock;
    return lock;
}

// The text of `file`; a missing file holds none. Fails only when the file is
// there but cannot be read.
Result<std::string> read_prefs_text(const std::filesystem::path& file) {
    auto text = read_file(file);
    if (!text && text.error() == sys_error(ENOENT)) return std::string();
    return text;
}

// Makes a rename inside `dir` durable. The new file is in place already, so
// a folder that refuses to be synced (some file systems do) is not an error.
void sync_folder(const std::filesystem::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace

std::optional<std::filesystem::path> prefs_path(App& app) {
    auto config = app.shell.config_dir();
    if (!config) return std::nullopt;
    return *config / app.config.identifier / "prefs.json";
}

Prefs load_prefs(App& app) {
    auto file = prefs_path(app);
    if (!file) return {};
    auto text = read_prefs_text(*file);
    if (!text) return {};
    return parse_prefs(*text);
}

std::optional<std::filesystem::path> songs_folder_pref(App& app) {
    Prefs prefs = load_prefs(app);
    auto it = prefs.find("songs_dir");
    if (it == prefs.end() || !it->second.is_string()) return std::nullopt;
    return std::filesystem::path(it->second.get<std::string>());
}

Status set_pref(App& app, const std::string& key, const nlohmann::json& value) {
    auto file = prefs_path(app);
    if (!file) return fail("No config folder");
    std::lock_guard turn(prefs_write_lock());

    // A file that is there but cannot be read now (no permission, too many
    // open files, an I/O error) may hold settings that are fine: keep it
    // rather than replace it with the new key alone.
    auto stored = read_prefs_text(*file);
    if (!stored) return fail(stored.error());
    // Every other member is kept as it was written; a file that is not one
    // JSON object is replaced by one holding the new key alone.
    auto text = with_pref(*stored, key, value);
    if (!text) return fail("The setting is not valid UTF-8 text");

    auto dir = file->parent_path();
    if (auto made = create_dir_all(dir); !made) return made;
    auto temporary = std::filesystem::path(*file).replace_extension("json.tmp");
    // A write that fails (a full disk) leaves no half-written file behind.
    if (auto written = write_file(temporary, *text, Flush::ToDisk); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (::rename(temporary.c_str(), file->c_str()) != 0) {
        Status renamed = fail(sys_error(errno));
        ::unlink(temporary.c_str());
        return renamed;
    }
    sync_folder(dir);
    return {};
}

}  // namespace vondrel
