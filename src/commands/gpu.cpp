#include "commands/gpu.hpp"

#include <mutex>
#include <utility>

#include "app/app.hpp"
#include "app/restart_app.hpp"
#include "prefs/prefs.hpp"
#include "i18n/tr.hpp"

namespace vondrel {

namespace {

constexpr const char* kGpuMessage =
    "vondrel will restart and download graphics card support for separating songs: about 2 GB, once. It takes a "
    "few minutes on a fast connection.\n\nSongs separate several times faster on most NVIDIA cards. You can "
    "switch back in Settings.";

// The engine's graphics-card build is not offered on Linux: no card is
// reported here.
std::optional<Gpu> detect_nvidia_gpu() { return std::nullopt; }

bool confirm_gpu_switch(App& app) {
    MessageBox box;
    box.kind = MessageBox::Kind::Info;
    box.message = tr(app, kGpuMessage);
    box.title = tr(app, "Graphics card");
    box.buttons = {tr(app, "Download and restart"), tr(app, "Cancel")};
    return app.shell.dialogs().message(box) == 0;
}

}  // namespace

const std::optional<Gpu>& nvidia_gpu() {
    static std::once_flag once;
    static std::optional<Gpu> detected;
    std::call_once(once, [] { detected = detect_nvidia_gpu(); });
    return detected;
}

nlohmann::json gpu_status_answer(const std::optional<Gpu>& gpu) {
    if (!gpu) return nullptr;
    nlohmann::json answer = nlohmann::json::object();
    answer["card"] = gpu->name;
    answer["driver_ok"] = gpu->driver_ok;
    answer["enabled"] = false;
    answer["supported"] = gpu->supported;
    return answer;
}

Result<bool> set_gpu(App& app, bool enabled) {
    // Switching back to the processor build is not offered: nothing changes.
    if (!enabled) return false;
    if (!confirm_gpu_switch(app)) return false;
    if (auto saved = set_pref(app, "gpu", true); !saved) return fail(saved.error());
    // Returns only when the restart could not happen (the window shows why).
    if (auto restarted = restart_app(app); !restarted) return fail(restarted.error());
    return false;
}

}  // namespace vondrel
