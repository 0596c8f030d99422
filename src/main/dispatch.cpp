/*
 * Refuses an unknown command name before looking at permissions, then hands the call over to the
 * command handler.
 */
#include "main/dispatch.hpp"

#include "app/app.hpp"
#include "commands/handle_command.hpp"
#include "commands/page_commands.hpp"
#include "commands/permissions.hpp"

namespace vondrel {

void dispatch_command(App& app, CommandCall call) {
    if (!find_page_command(call.name)) {
        call.respond(fail("Command " + call.name + " not found"));
        return;
    }
    if (auto allowed = check_permission(command_access(), call.window_label, call.origin, call.name); !allowed) {
        call.respond(fail(allowed.error()));
        return;
    }
    // Copied before the move gives `call` away, since a false from the handler still needs an
    // answer.
    auto respond = call.respond;
    std::string name = call.name;
    if (!handle_command(app, std::move(call))) respond(fail("Command " + name + " not found"));
}

}  // namespace vondrel
