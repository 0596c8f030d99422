/*
 * Kills the engine first, because a restart that succeeds does not return here.
 */
#include "app/restart_app.hpp"

#include "app/app.hpp"

namespace vondrel {

Status restart_app(App& app, const std::optional<std::filesystem::path>& program) {
    app.server.take_and_kill();
    return program ? app.shell.restart_into(*program) : app.shell.restart();
}

}  // namespace vondrel
