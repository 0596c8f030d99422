#pragma once
// The audio engine's process: a free loopback port, the launch, and the
// readiness probe.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/build_settings.hpp"
#include "app/paths.hpp"
#include "core/child.hpp"
#include "core/pause.hpp"
#include "core/result.hpp"

namespace vondrel {

struct App;

// A port on 127.0.0.1 that was free a moment ago (the listener is closed
// again so that the engine can bind it). Fails with the system error text.
Result<std::uint16_t> free_port();

// The engine's environment additions, in order: VONDREL_SONGS_DIR,
// VONDREL_CACHE_DIR, VONDREL_TRANSLATIONS_DIR, PATH, PYTHONUNBUFFERED,
// PYTHONDONTWRITEBYTECODE.
EnvVars engine_env(const Paths& paths, const std::filesystem::path& songs_dir,
                   const std::filesystem::path& translations);

// PATH for the engine: bin_dir, then the entries of `shell_path` (nothing
// when the shell has no PATH); empty when bin_dir holds the separator.
std::string engine_path(const std::filesystem::path& bin_dir, const char* shell_path);

// Starts `data_dir/env/bin/python3 app_dir/vondrel.py …` in app_dir with its
// output in logs/server.log and a standard-input pipe that the handle keeps.
// Does not wait.
Result<Child> spawn_server(App& app, const Paths& paths, const std::filesystem::path& songs_dir,
                           std::uint16_t port);

// How the engine ended, asked between probes; nothing while it runs.
using EngineEnded = std::function<std::optional<ExitStatus>()>;

// Probes http://127.0.0.1:<port>/api/projects until the first read of an
// answer begins "HTTP/1.1 200", or fails with the translated "The audio
// engine didn't start in time." once `deadline` has passed after a failed
// attempt. An engine that `ended` reports gone fails the wait at once with
// its exit status or signal: nothing will answer any more.
Status wait_until_ready(App& app, std::uint16_t port, const EngineEnded& ended,
                        std::chrono::seconds deadline =
                            std::chrono::seconds(VONDREL_ENGINE_READY_TIMEOUT_S));
// The same without watching the process.
Status wait_until_ready(App& app, std::uint16_t port,
                        std::chrono::seconds deadline =
                            std::chrono::seconds(VONDREL_ENGINE_READY_TIMEOUT_S));

// The translated failure for an engine that ended before it answered.
std::string ended_before_ready(App& app, const ExitStatus& how);

// Makes sure the listener that answered on `port` is the engine's: the port
// free_port found is let go before the engine binds it, and another local
// program (another user's, on a shared machine) may bind it first and answer
// the probe. Every socket listening where 127.0.0.1:<port> leads must be held
// by `engine` or a process below it; otherwise fails with the translated
// "Another program is listening on port {port}; …".
Status check_engine_listens(App& app, pid_t engine, std::uint16_t port);

// The pause after a refused connection: the engine is still starting. It
// ends as soon as `listened` (its listening socket shows in the kernel's
// tables), so that the next attempt follows at once, yet never before one
// step of 10 ms, and at the latest after the probe's 250 ms.
void pause_after_refusal(const std::function<bool()>& listened, const SleepFor& sleep);

// One probe: true when the engine answered as ready.
bool probe_once(std::uint16_t port);

}  // namespace vondrel
