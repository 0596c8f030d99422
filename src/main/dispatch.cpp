#include "main/dispatch.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "commands/handle_command.hpp"
#include "commands/permissions.hpp"

namespace vondrel {

void dispatch_command(App& app, CommandCall call) {
    const auto& names = command_names();
    if (std::find(names.begin(), names.end(), call.name) == names.end()) {
        call.respond(fail("Command " + call.name + " not found"));
        return;
    }
    if (auto allowed = check_permission(app.config, call.window_label, call.origin, call.name); !allowed) {
        call.respond(fail(allowed.error()));
        return;
    }
    auto respond = call.respond;
    std::string name = call.name;
    if (!handle_command(app, std::move(call))) respond(fail("Command " + name + " not found"));
}

}  // namespace vondrel
