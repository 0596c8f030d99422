#pragma once
// The start-up progress record: written by the start-up sequence, the
// environment sync and the download watcher; read by `startup_progress`.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/guarded.hpp"

namespace vondrel {

using Clock = std::chrono::steady_clock;

// One package download announced by uv.
struct Download {
    std::string name;
    std::uint64_t bytes = 0;
    bool done = false;
};

struct Progress {
    std::string step;
    std::optional<Clock::time_point> step_started;
    std::vector<std::pair<std::string, Clock::duration>> took;
    std::optional<Clock::time_point> started;
    bool first_setup = false;
    std::optional<bool> setup;
    bool gpu = false;
    std::optional<Download> python;
    std::vector<Download> downloads;
    std::uint64_t received = 0;
    std::string detail;
    std::optional<std::string> error;

    // Moves to a later step; an earlier, equal or unknown step changes nothing.
    void advance(const std::string& step, Clock::time_point now = Clock::now());
    // The JSON object the setup page polls (keys in byte order).
    nlohmann::json to_json(Clock::time_point now = Clock::now()) const;
};

// The shared record behind its lock.
using Startup = Guarded<Progress>;

}  // namespace vondrel
