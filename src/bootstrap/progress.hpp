#pragma once
// Changing the handle's start-up progress record (`app/progress.hpp`).
#include <functional>
#include <string>

#include "app/progress.hpp"

namespace vondrel {

struct App;

// Applies `change` to the record under the Startup lock.
void progress(App& app, const std::function<void(Progress&)>& change);

// Stores the message that ends start-up, replacing any earlier one, with the
// hint about its cause (or none).
void set_progress_error(App& app, std::string message);

}  // namespace vondrel
