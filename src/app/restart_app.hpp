#pragma once
// Starting the application again: the one way every part of the program
// does it, so that no engine outlives the program that started it.
#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace vondrel {

struct App;

// Takes and kills the engine, then restarts the application: the same
// program, or `program` in its place. Returns only when the restart could
// not happen, with why (the window shows it too).
Status restart_app(App& app, const std::optional<std::filesystem::path>& program = std::nullopt);

}  // namespace vondrel
