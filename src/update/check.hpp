#pragma once
// The update check run once per launch after the editor is shown.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/http.hpp"

namespace vondrel {

struct App;

// What the check reaches outside the application handle; tests replace it.
struct UpdateWorld {
    std::function<std::unique_ptr<HttpClient>()> make_client;
    // The value of VONDREL_UPDATE_URL, or nothing when unset.
    std::function<std::optional<std::string>()> override_url;
    // Writes one whole line to standard error.
    std::function<void(std::string_view line)> write_error_line;
};

// The real world: libsoup, the process environment, standard error.
UpdateWorld real_update_world();

// Starts the check on the pool for blocking work and returns at once.
void check_for_update(App& app, UpdateWorld world);

// The check itself, on the calling thread. Fails with the text of the line;
// on success with an installed update it restarts and does not return.
Status run_update_check(App& app, const UpdateWorld& world);

// The same, with any exception it throws turned into its failure text, so
// that it ends in the check's own line.
Status run_update_check_caught(App& app, const UpdateWorld& world);

// "Update check failed: <text>\n", folded onto one line.
std::string update_failure_line(std::string_view text);

}  // namespace vondrel
