/*
 * Settles where songs are kept, along two routes. At first run, the page's text is turned back
 * into a path, checked, created and sent through the open question's one-shot sender; later, a
 * switch goes from picker to check, confirmation, stored preference and restart. Both routes pass
 * outside_installation before anything is created or stored. They share app.folder_prompt, the
 * optional open question, whose `shown` map leads from a displayed text back to the exact folder.
 */
#include "commands/songs_folder.hpp"

#include <cerrno>

#include "app/app.hpp"
#include "app/restart_app.hpp"
#include "commands/folder_choice.hpp"
#include "prefs/prefs.hpp"
#include "core/dangling_link.hpp"
#include "core/display_path.hpp"
#include "core/files.hpp"
#include "core/open_folder.hpp"
#include "core/sys_error.hpp"
#include "core/text.hpp"
#include "i18n/tr.hpp"
#include "update/install.hpp"
#include "update/tree_owner.hpp"

namespace vondrel {

namespace {

// The names in braces must match the pairs that confirm_switch passes to tr_with.
constexpr const char* kSwitchMessage =
    "New songs will be saved in:\n{picked}\n\nSongs already in {current} stay there; move them into the new "
    "folder yourself to keep them in the library.\n\nvondrel restarts to switch.";

// True from the moment the question is stored until use_songs_folder takes it out.
bool first_run_question_open(App& app) {
    return app.folder_prompt.with([](const std::optional<FolderQuestion>& q) { return q.has_value(); });
}

bool confirm_switch(App& app, const std::filesystem::path& picked, const std::filesystem::path& current) {
    MessageBox box;
    box.kind = MessageBox::Kind::Info;
    box.message = tr_with(app, kSwitchMessage,
                          {{"picked", display_path(picked)}, {"current", display_path(current)}});
    box.title = tr(app, "Change songs folder");
    box.buttons = {tr(app, "Switch and restart"), tr(app, "Cancel")};
    // The answer is the index of the button, so the order above matters: 0 is "Switch and
    // restart", and any other result counts as a refusal.
    return app.shell.dialogs().message(box) == 0;
}


// The installation tree an update replaces, when this is a relocatable
// tree that does not hold the home folder itself (an update refuses such a
// tree anyway, and every folder of the user's would lie inside it).
std::optional<std::filesystem::path> replaced_tree(App& app) {
    const auto& resources = app.folders.resource_dir;
    // Without a resource folder there is no tree to protect, and outside_installation then accepts
    // every folder.
    if (!resources) return std::nullopt;
    Installation installation = installation_at(*resources);
    if (installation.bundle_type != "tarball") return std::nullopt;
    // With the home folder /home/u, a prefix of /home gives nothing, while /opt/vondrel is
    // returned. When the home folder is unknown this test is skipped and the prefix counts.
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
    // The fallback name is not tested against the tree here; use_songs_folder tests whichever
    // folder is finally sent.
    if (tree && lies_inside(suggestion, *tree)) return home / "vondrel-songs";
    return suggestion;
}

// Success also covers the case of no replaceable tree. The failure text is already translated, so
// callers pass it on or show it unchanged.
Status outside_installation(App& app, const std::filesystem::path& folder) {
    auto tree = replaced_tree(app);
    if (!tree || !lies_inside(folder, *tree)) return {};
    return fail(tr_with(app,
                        "{path} is inside {app}, the folder vondrel is installed in, which an update replaces. "
                        "Pick a folder outside it.",
                        {{"path", display_path(folder)}, {"app", display_path(*tree)}}));
}

FolderQuestion folder_question(const std::filesystem::path& suggested,
                               OneshotSender<std::filesystem::path> answer) {
    FolderQuestion question{suggested, std::move(answer)};
    // An entry is needed only when the display text differs from the path's bytes; otherwise
    // page_folder_path gets the same folder from the text itself.
    if (display_differs(suggested)) question.shown.emplace(display_path(suggested), suggested);
    return question;
}

std::string page_folder_text(App& app, const std::filesystem::path& folder) {
    std::string text = display_path(folder);
    if (display_differs(folder)) {
        app.folder_prompt.with([&](std::optional<FolderQuestion>& q) {
            // When two folders have the same display text, the one shown last wins. With no
            // question open nothing is remembered, and the text is later read as a plain path.
            if (q) q->shown.insert_or_assign(text, folder);
        });
    }
    return text;
}

std::filesystem::path page_folder_path(App& app, const std::string& text) {
    // The path is copied out, so the result does not refer into a map that goes away once the
    // question is answered.
    auto known = app.folder_prompt.with([&](const std::optional<FolderQuestion>& q) {
        if (!q) return std::optional<std::filesystem::path>();
        auto it = q->shown.find(text);
        return it == q->shown.end() ? std::nullopt : std::optional(it->second);
    });
    return known ? *known : std::filesystem::path(text);
}

std::string folder_failure_cause(App& app, const std::filesystem::path& folder, const std::string& error) {
    // Looked up only after a failure, to replace a system text that would not name the link. If
    // /home/u/music links to an unmounted /mnt/disk, the message names both places.
    if (auto dangling = dangling_link_on(folder)) {
        return tr_with(app, "{link} is a link to a place that does not exist ({target})",
                       {{"link", display_path(dangling->link)}, {"target", display_path(dangling->target)}});
    }
    return error;
}

nlohmann::json folder_prompt(App& app) {
    auto suggested = app.folder_prompt.with([](const std::optional<FolderQuestion>& q) {
        return q ? std::optional(q->suggested) : std::nullopt;
    });
    if (!suggested) return nullptr;
    return display_path(*suggested);
}

Status use_songs_folder(App& app, const std::string& path) {
    std::string text(trim(path));
    // Resolved before the checks, so they judge the real folder and not its display form.
    const std::filesystem::path folder = page_folder_path(app, text);
    // A relative path would depend on the working directory. This also refuses an empty text and
    // "~/Music", since nothing here expands the tilde.
    if (!folder.native().starts_with('/')) return fail(tr(app, "Pick a full folder path"));
    // Must come before the folder is created, or a refused choice would leave an empty folder in
    // the installation tree.
    if (auto outside = outside_installation(app, folder); !outside) return outside;
    // A NUL byte would cut the path short: the folder made would not be the
    // folder handed on.
    Status made = folder.native().find('\0') == std::string::npos ? create_dir_all(folder) : fail(sys_error(EINVAL));
    if (!made) {
        return fail(tr_with(app, "Can't use {path}: {error}",
                            {{"path", display_path(folder)}, {"error", folder_failure_cause(app, folder, made.error())}}));
    }

    // Taken out only once the folder exists, so an earlier failure leaves the question open for
    // another try. Taking and clearing happen in one step: of two calls at once, the second finds
    // nothing and fails, and the answer is sent once.
    auto question = app.folder_prompt.with(
        [](std::optional<FolderQuestion>& q) { return std::exchange(q, std::nullopt); });
    if (!question) return fail("Not waiting for a folder");
    return std::move(question->answer).send(folder);
}

std::optional<std::filesystem::path> choose_folder(App& app, const std::filesystem::path& start) {
    auto choice = app.shell.dialogs().pick_folder(tr(app, "Where should vondrel keep your songs?"),
                                                  picker_start(start));
    // A cancelled picker is not an error; callers get nothing and leave things as they are.
    if (!choice) return std::nullopt;
    return folder_choice_path(*choice);
}

std::optional<std::string> pick_folder_for_page(App& app, const std::string& start) {
    auto chosen = choose_folder(app, page_folder_path(app, start));
    if (!chosen) return std::nullopt;
    // Going through page_folder_text records the choice, so use_songs_folder can find the exact
    // folder when the page sends this text back.
    return page_folder_text(app, *chosen);
}

void switch_songs_folder(App& app) {
    // While the first-run question is open, the folder is settled by use_songs_folder instead.
    if (first_run_question_open(app)) return;
    // With no stored preference this is an empty path, which no picked folder equals, so the
    // switch goes on.
    const std::filesystem::path current = songs_folder_pref(app).value_or(std::filesystem::path());

    auto picked = choose_folder(app, current);
    // Compares bytes, not places: another spelling of the same folder, such as one through a link,
    // counts as a change.
    if (!picked || picked->native() == current.native()) return;
    // Checked before the confirmation, so the user is not asked to agree to a folder that is then
    // refused.
    if (auto outside = outside_installation(app, *picked); !outside) {
        show_error(app, outside.error());
        return;
    }
    if (!confirm_switch(app, *picked, current)) return;

    // The preference must be stored before the restart, which would otherwise come back with the
    // old folder. When saving fails, the running application stays as it is.
    if (auto saved = set_path_pref(app, "songs_dir", *picked); !saved) {
        show_error(app, tr_with(app, "Couldn't save that: {error}", {{"error", saved.error()}}));
        return;
    }
    // Returns only when the restart could not happen; the window shows why.
    (void)restart_app(app);
}

Status reveal(App& app, const std::filesystem::path& folder) {
    // A failure carries only its text, so the missing program is recognised by comparing with what
    // sys_error gives for ENOENT.
    auto opened = open_folder(folder);
    if (opened) return {};
    // Not found on the search path: not the folder's fault.
    std::string error = opened.error() == sys_error(ENOENT)
                            ? tr(app, "no program to open folders was found (xdg-open)")
                            : opened.error();
    return fail(tr_with(app, "Couldn't open {path}: {error}", {{"path", display_path(folder)}, {"error", error}}));
}

}  // namespace vondrel
