#pragma once
// What a launch does first about an update that was cut short.
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace vondrel {

struct App;

// The user's folders an update never replaces: the songs folder and the
// application's data and configuration folders.
std::vector<std::filesystem::path> folders_to_keep(App& app);

// Puts the previous installation back when the prefix is missing, removes
// what an interrupted install left beside it, and settles an install not yet
// confirmed (a launch after one that never reached the editor puts the
// previous version back). Each thing worth saying goes to `write_line` as
// one "vondrel: …" line. True when the previous version is back at the
// prefix: the caller then starts it in place of this program.
bool recover_interrupted_update(App& app, const std::function<void(std::string_view)>& write_line);

// Once the new version has reached the editor: the install is confirmed and
// the previous version goes.
void confirm_reached_editor(App& app, const std::function<void(std::string_view)>& write_line);

// The program ends because the user closed it (or the session ended it): an
// update not yet confirmed gets its first start again next time.
void note_clean_exit(App& app);

}  // namespace vondrel
