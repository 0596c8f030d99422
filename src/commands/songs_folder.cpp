#include "commands/songs_folder.hpp"

#include <cerrno>

#include "app/app.hpp"
#include "commands/folder_choice.hpp"
#include "commands/prefs.hpp"
#include "core/child.hpp"
#include "core/files.hpp"
#include "core/sys_error.hpp"
#include "i18n/tr.hpp"
#include "update/install.hpp"
#include "update/tree_owner.hpp"

namespace vondrel {

namespace {

constexpr const char* kSwitchMessage =
    "New songs will be saved in:\n{picked}\n\nSongs already in {current} stay there; move them into the new "
    "folder yourself to keep them in the library.\n\nvondrel restarts to switch.";

bool first_run_question_open(App& app) {
    return app.folder_prompt.with([](const std::optional<FolderQuestion>& q) { return q.has_value(); });
}

bool confirm_switch(App& app, const std::string& picked, const std::string& current) {
    MessageBox box;
    box.kind = MessageBox::Kind::Info;
    box.message = tr_with(app, kSwitchMessage, {{"picked", picked}, {"current", current}});
    box.title = tr(app, "Change songs folder");
    box.buttons = {tr(app, "Switch and restart"), tr(app, "Cancel")};
    return app.shell.dialogs().message(box) == 0;
}


// The installation tree an update replaces, when this is a relocatable
// tree that does not hold the home folder itself (an update refuses such a
// tree anyway, and every folder of the user's would lie inside it).
std::optional<std::filesystem::path> replaced_tree(App& app) {
    auto resources = app.shell.resource_dir();
    if (!resources) return std::nullopt;
    Installation installation = installation_at(*resources);
    if (installation.bundle_type != "tarball") return std::nullopt;
    if (auto home = app.shell.home_dir(); home && lies_inside(*home, installation.prefix)) return std::nullopt;
    return installation.prefix;
}

void show_error(App& app, const std::string& text) {
    MessageBox box;
    box.kind = MessageBox::Kind::Error;
    box.message = text;
    box.buttons = {tr(app, "OK")};
    app.shell.dialogs().message(box);
}

}  // namespace

std::filesystem::path suggested_songs_folder(App& app, const std::filesystem::path& home) {
    std::filesystem::path suggestion = home / "vondrel";
    auto tree = replaced_tree(app);
    if (tree && lies_inside(suggestion, *tree)) return home / "vondrel-songs";
    return suggestion;
}

Status outside_installation(App& app, const std::filesystem::path& folder) {
    auto tree = replaced_tree(app);
    if (!tree || !lies_inside(folder, *tree)) return {};
    return fail(tr_with(app,
                        "{path} is inside {app}, the folder vondrel is installed in, which an update replaces. "
                        "Pick a folder outside it.",
                        {{"path", folder.string()}, {"app", tree->string()}}));
}

nlohmann::json folder_prompt(App& app) {
    auto suggested = app.folder_prompt.with([](const std::optional<FolderQuestion>& q) {
        return q ? std::optional<std::string>(q->suggested) : std::nullopt;
    });
    if (!suggested) return nullptr;
    return utf8_lossy(*suggested);
}

Status use_songs_folder(App& app, const std::string& path) {
    std::string folder(trim(path));
    if (!folder.starts_with('/')) return fail(tr(app, "Pick a full folder path"));
    if (auto outside = outside_installation(app, folder); !outside) return outside;
    // A NUL byte would cut the path short: the folder made would not be the
    // folder handed on.
    Status made = folder.find('\0') == std::string::npos ? create_dir_all(folder) : fail(sys_error(EINVAL));
    if (!made) return fail(tr_with(app, "Can't use {path}: {error}", {{"path", folder}, {"error", made.error()}}));

    auto question = app.folder_prompt.with(
        [](std::optional<FolderQuestion>& q) { return std::exchange(q, std::nullopt); });
    if (!question) return fail("Not waiting for a folder");
    return std::move(question->answer).send(std::filesystem::path(folder));
}

std::optional<std::string> choose_folder(App& app, const std::string& start) {
    auto choice = app.shell.dialogs().pick_folder(tr(app, "Where should vondrel keep your songs?"),
                                                  picker_start(start));
    if (!choice) return std::nullopt;
    return folder_choice_text(*choice);
}

void switch_songs_folder(App& app) {
    if (first_run_question_open(app)) return;
    auto stored = songs_folder_pref(app);
    std::string current = stored ? stored->string() : std::string();

    auto picked = choose_folder(app, current);
    if (!picked || *picked == current) return;
    if (auto outside = outside_installation(app, *picked); !outside) {
        show_error(app, outside.error());
        return;
    }
    if (!confirm_switch(app, *picked, current)) return;

    if (auto saved = set_pref(app, "songs_dir", *picked); !saved) {
        show_error(app, tr_with(app, "Couldn't save that: {error}", {{"error", saved.error()}}));
        return;
    }
    app.server.take_and_kill();
    // Returns only when the restart could not happen; the window shows why.
    (void)app.shell.restart();
}

std::string reveal_argument(const std::filesystem::path& folder) {
    // xdg-open reads an argument that begins with "-" as an option and takes
    // no "--": an absolute path can never be one.
    if (folder.is_absolute()) return folder.string();
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    if (!error) return absolute.string();
    return (std::filesystem::path(".") / folder).string();  // no working folder: still a path
}

void reveal(const std::filesystem::path& folder) {
    SpawnOptions options;
    options.program = "xdg-open";
    options.args = {reveal_argument(folder)};
    // Not waited for; the handle's drop reaps it. A missing xdg-open is not
    // reported.
    (void)spawn_detached(options);
}

}  // namespace vondrel
