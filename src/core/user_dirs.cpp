/*
 * Resolves per-user folders to absolute paths: the data and config lookups share one helper that
 * takes an absolute variable or else appends a relative fallback to the home folder, and the same
 * environment reader serves every step.
 */
#include "core/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vondrel {

std::optional<std::string> process_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

Result<std::filesystem::path> home_dir(const EnvReader& env) {
    if (auto home = env("HOME"); home && !home->empty() && home->front() == '/') {
        return std::filesystem::path(*home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes serve then. The strings of `pw`
    // point into this buffer, so it must live until the path is built.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    // A user without an entry also yields 0, with `found` left null, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return fail("unknown path");
}

namespace {

Result<std::filesystem::path> xdg_dir(const EnvReader& env, const char* variable,
                                      const char* fallback) {
    if (auto v = env(variable); v && !v->empty() && v->front() == '/') {
        return std::filesystem::path(*v);
    }
    auto home = home_dir(env);
    if (!home) return fail(home.error());
    return *home / fallback;
}

}  // namespace

Result<std::filesystem::path> user_data_dir(const EnvReader& env) {
    return xdg_dir(env, "XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> user_config_dir(const EnvReader& env) {
    return xdg_dir(env, "XDG_CONFIG_HOME", ".config");
}

}  // namespace vondrel
