#pragma once
// The NVIDIA graphics card: detection, its answer to the editor, and the
// switch to the graphics-card build of the engine's libraries.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vondrel {

struct App;

struct Gpu {
    std::string name;
    bool supported = false;
    bool driver_ok = false;
};

// The card detected in this process, or nothing. Detected once, on the first
// call; concurrent first calls wait for that one detection. This build
// reports no card.
const std::optional<Gpu>& nvidia_gpu();

// The `gpu_status` answer: null for no card, else
// {"card", "driver_ok", "enabled", "supported"}.
nlohmann::json gpu_status_answer(const std::optional<Gpu>& gpu);

// `enabled` false: false, nothing shown. Otherwise asks the user; false when
// declined; the preferences store's failure text when the choice cannot be
// stored; once stored, stops the engine and restarts the application (then
// it does not return). Blocks on a dialog: never call it on the main thread.
Result<bool> set_gpu(App& app, bool enabled);

}  // namespace vondrel
