#include "bootstrap/progress.hpp"

#include <optional>
#include <utility>

#include "app/app.hpp"
#include "bootstrap/failure_hint.hpp"

namespace vondrel {

void progress(App& app, const std::function<void(Progress&)>& change) {
    app.startup.with([&](Progress& p) { change(p); });
}

void set_progress_error(App& app, std::string message) {
    // Worked out before the lock: the lookup may load the catalog.
    std::optional<std::string> hint = failure_hint(app, message);
    progress(app, [&](Progress& p) {
        p.error = std::move(message);
        p.hint = std::move(hint);
    });
}

}  // namespace vondrel
