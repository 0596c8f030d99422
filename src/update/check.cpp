/*
 * Looks for a newer release, asks the user, installs it and restarts into it. check_for_update
 * queues the work on the shell's blocking pool, where run_update_check goes through its steps in
 * order and stops at the first that fails or has nothing to do. Errors travel back as text in a
 * Status and become one line on standard error through update_failure_line. The client, the
 * endpoint override and the error output come from UpdateWorld, so the sequence itself names no
 * real network or environment.
 */
#include "update/check.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>

#include "app/app.hpp"
#include "app/restart_app.hpp"
#include "app/build_settings.hpp"
#include "core/install_gate.hpp"
#include "core/restart_fallback.hpp"
#include "core/text.hpp"
#include "i18n/tr.hpp"
#include "update/endpoint.hpp"
#include "update/previous_tree.hpp"
#include "update/startup_recovery.hpp"
#include "update/updater.hpp"

namespace vondrel {

namespace {

Result<UpdaterSettings> settings_of(App& app) {
    const auto& resources = app.folders.resource_dir;
    if (!resources) return fail(resources.error());
    return UpdaterSettings{
        .endpoints = app.config.updater.endpoints,
        .public_key = app.config.updater.public_key,
        .version = app.config.version,
        .resource_dir = *resources,
        .max_download = app.config.updater.max_download,
        .keep = folders_to_keep(app),
    };
}

MessageBox update_dialog(App& app, const Release& release, const std::string& current) {
    std::string sentence = tr_with(app, "vondrel {version} is available (you have {current}).",
                                   {{"version", release.version}, {"current", current}});
    MessageBox box;
    box.kind = MessageBox::Kind::Info;
    box.message = std::string(trim(sentence + "\n\n" + release.notes));
    box.title = tr(app, "Update available");
    // The order matters: run_update_check takes answer 0, the first button, as consent and any
    // other answer as "Later".
    box.buttons = {tr(app, "Install and restart"), tr(app, "Later")};
    return box;
}

// Repeats after a short write or an interrupting signal. Any other failure drops the rest of the
// line, since this is itself where errors are reported.
void write_stderr_line(std::string_view line) {
    while (!line.empty()) {
        ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

UpdateWorld real_update_world() {
    UpdateWorld world;
    world.make_client = [] {
        HttpOptions options;
        options.user_agent = std::string("vondrel/") + VONDREL_VERSION;
        options.extra_ca_file = VONDREL_UPDATE_TEST_CA;
        return make_https_client(options);
    };
    // An unset variable gives nothing and one set to empty text gives an empty string, so
    // choose_endpoints can tell the two apart.
    world.override_url = []() -> std::optional<std::string> {
        const char* value = std::getenv("VONDREL_UPDATE_URL");
        if (!value) return std::nullopt;
        return std::string(value);
    };
    world.write_error_line = write_stderr_line;
    return world;
}

// A run of line breaks becomes one space, and breaks at the start or end vanish: "\na\r\n\nb\n"
// becomes "a b". The line's only newline is then the one added at the end.
std::string update_failure_line(std::string_view text) {
    std::string folded;
    bool in_break = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        auto b = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') {
            if (!in_break && !folded.empty()) folded += ' ';
            in_break = true;
            continue;
        }
        in_break = false;
        // No control character reaches the terminal: C0 (ESC, BEL, …), DEL, C1.
        if (b < 0x20 || b == 0x7F) {
            // Tabs land here too; only line breaks are treated as spacing.
            folded += '?';
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // In UTF-8 the C1 controls are the pairs C2 80 to C2 9F. Both bytes become a single
            // "?", so the second is skipped as well; copied alone it would be invalid UTF-8.
            folded += '?';
            ++i;
        } else {
            folded += c;
        }
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return "Update check failed: " + redact_url(folded) + "\n";
}

// Success without a restart means that there was no newer release, the user declined, or the
// program was already stopping after the install.
Status run_update_check(App& app, const UpdateWorld& world) {
    auto settings = settings_of(app);
    if (!settings) return fail(settings.error());
    auto endpoints = choose_endpoints(settings->endpoints, world.override_url());
    if (!endpoints) return fail(endpoints.error());
    settings->endpoints = std::move(*endpoints);

    auto updater = build_updater(*settings);
    if (!updater) return fail(updater.error());
    auto client = world.make_client();
    auto release = find_update(*updater, *client);
    if (!release) return fail(release.error());
    // Two layers: the outer result says whether the lookup worked, the inner one is empty when
    // there is nothing to install.
    if (!*release) return {};

    auto answer = app.shell.dialogs().message(update_dialog(app, **release, app.config.version));
    if (answer != 0) return {};

    if (auto installed = download_and_install(*updater, *client, **release); !installed) return installed;
    // Closing the window while the install ran: the next launch starts the
    // new version.
    if (install_gate().stopping()) return {};
    // Has to be registered before restart_app, which may not return. The callback holds its own
    // copies of the installation and the writer, so it does not depend on this function's locals.
    // Its result tells whether the previous version is back in place.
    set_restart_fallback([installation = updater->installation, write = world.write_error_line] {
        auto back = put_previous_version_back(installation.prefix, installation.keep,
                                              "the new version couldn't be started");
        std::string said;
        // Notes "a" and "b" are joined as "a; b", to fit the one-line format.
        for (const auto& note : back.notes) said += (said.empty() ? "" : "; ") + note;
        write(update_failure_line(said));
        return back.rolled_back;
    });
    // The new version at the prefix starts; the call returns only when
    // neither it nor the previous one put back could.
    return restart_app(app, updater->installation.prefix / tree_program());
}

Status run_update_check_caught(App& app, const UpdateWorld& world) {
    try {
        return run_update_check(app, world);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

void check_for_update(App& app, UpdateWorld world) {
    // Copied first because the next statement moves `world` into the job, while the last line
    // still needs the writer if queueing fails.
    auto write_error_line = world.write_error_line;
    // The job holds `app` by reference, so the application must outlive it.
    auto queued = app.shell.run_blocking([&app, world = std::move(world)] {
        // This launch has reached the editor: an update before it is confirmed.
        confirm_reached_editor(app, world.write_error_line);
        if (auto checked = run_update_check_caught(app, world); !checked) {
            world.write_error_line(update_failure_line(checked.error()));
        }
    });
    if (!queued) write_error_line(update_failure_line(queued.error()));
}

}  // namespace vondrel
