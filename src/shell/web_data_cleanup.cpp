/*
 * Both sweeps pass error codes to the removals, so one folder that cannot be deleted does not stop
 * the next from being tried.
 */
#include "shell/web_data_cleanup.hpp"

#include <system_error>

namespace vondrel {

namespace fs = std::filesystem;

void forget_stale_editor_data(const fs::path& web_data, std::optional<std::uint16_t> keep) {
    std::error_code ec;
    for (const auto& data : stored_editor_data(web_data)) {
        // With `keep` at 5000, an entry for port 5001 goes and one for 5000 stays; with no `keep`,
        // every stored editor entry goes.
        if (!keep || data.port != *keep) fs::remove_all(data.path, ec);
    }
    // The per-origin folders' parents, once nothing is left in them.
    for (const auto& top : fs::directory_iterator(web_data / "storage", ec)) {
        std::error_code inner_ec;
        if (top.is_directory(inner_ec) && fs::is_empty(top.path(), inner_ec)) fs::remove(top.path(), inner_ec);
    }
}

void forget_old_web_data(const fs::path& data_dir) {
    std::error_code ec;
    for (const char* name : {"localstorage", "databases", "storage", "mediakeys"}) fs::remove_all(data_dir / name, ec);
}

}  // namespace vondrel
