#include "main/setup_hook.hpp"

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "bootstrap/progress.hpp"
#include "bootstrap/start.hpp"
#include "core/start_thread.hpp"
#include "core/thread_top.hpp"
#include "i18n/tr.hpp"
#include "menu/menu.hpp"

namespace vondrel {

std::optional<Fit> fit_to_work_area(const WorkArea& area, const PixelSize& outer, const PixelSize& inner) {
    if (outer.width <= area.width && outer.height <= area.height) return std::nullopt;
    // The frame keeps its size; the inner size gives way, below the minimum
    // if the screen is smaller than that.
    const int frame_width = std::max(0, outer.width - inner.width);
    const int frame_height = std::max(0, outer.height - inner.height);
    const int outer_width = std::min(outer.width, area.width);
    const int outer_height = std::min(outer.height, area.height);
    Fit fit;
    fit.width = std::max(1, outer_width - frame_width);
    fit.height = std::max(1, outer_height - frame_height);
    fit.x = area.x + (area.width - outer_width) / 2;
    fit.y = area.y + (area.height - outer_height) / 2;
    return fit;
}

void fit_main_window(App& app) {
    auto window = app.shell.window(app.config.main_window.label);
    if (!window) return;
    auto area = window->monitor_work_area();
    auto outer = window->outer_size();
    auto inner = window->inner_size();
    if (!area || !outer || !inner || !*area) return;
    auto fit = fit_to_work_area(**area, *outer, *inner);
    if (!fit) return;
    (void)window->set_inner_size(PixelSize{fit->width, fit->height});
    (void)window->set_position(fit->x, fit->y);
}

namespace {

// A start that throws ends like one that fails: the setup page shows the
// failure view instead of waiting forever.
void bootstrap_thread(App& app, UpdateWorld update_world) {
    Status started;
    if (!run_at_thread_top("the start", [&] { started = start_and_check(app, std::move(update_world)); })) {
        started = fail(tr(app, "Setting up the audio engine crashed"));
    }
    if (!started) set_progress_error(app, started.error());
}

}  // namespace

Status start_and_check(App& app, UpdateWorld update_world) {
    if (auto started = start(app); !started) return started;
    check_for_update(app, std::move(update_world));
    return {};
}

Status setup_app(App& app, UpdateWorld update_world) {
    if (auto installed = install_menu(app); !installed) return installed;

    // The frame's size is known once the window manager has framed the window.
    if (auto window = app.shell.window(app.config.main_window.label)) {
        (void)window->when_on_screen([&app] { fit_main_window(app); });
    }

    app.shell.on_menu_event([&app](const std::string& id) { handle_menu_event(app, id); });

    // Detached: it uses the handle, which lives as long as the process, and
    // ends with the start and the update check. Without it the setup page
    // shows why.
    auto body = [&app, world = std::move(update_world)]() mutable { bootstrap_thread(app, std::move(world)); };
    if (auto started = start_thread("the set-up", std::move(body)); !started) {
        set_progress_error(app, started.error());
    }
    return {};
}

}  // namespace vondrel
