#pragma once
// The one table of page commands. The permission list and grants
// (`commands/permissions.hpp`), the dispatch (`handle_command`) and the tests
// all read it; a command that is not in it does not exist.
#include <functional>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace vondrel {

struct App;

// Where a command's work runs: at once on the calling thread (answers from
// memory), or on the blocking pool (I/O, waits, dialogs).
enum class Runs { inline_now, on_pool };

// What a pool command answers when its work throws or is lost before it ran.
enum class IfLost { answer_null, answer_failure };

// Which pages may call a command: the setup page only, or the editor too.
enum class CalledBy { setup_page, setup_page_and_editor };

using CommandAnswer = Result<Json>;
using CommandWork = std::function<CommandAnswer()>;

struct PageCommand {
    std::string_view name;
    Runs runs;
    CalledBy called_by;
    IfLost if_lost;
    // Reads the call's arguments (a bad one is the answer, sent at once) and
    // returns the work whose result is the answer.
    Result<CommandWork> (*prepare)(App& app, const CommandCall& call);
};

// Every page command, in byte order of name.
std::span<const PageCommand> page_commands();

// The command named exactly `name`, or null.
const PageCommand* find_page_command(std::string_view name);

}  // namespace vondrel
