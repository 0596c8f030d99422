#pragma once
// The start-up progress record, one of the handle's records: written by the
// start-up sequence, the environment sync and the download watcher
// (`bootstrap/progress.hpp`); read by `startup_progress`.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
    // One plain sentence about the likely cause of `error`, when one is known.
    std::optional<std::string> hint;
    // The free bytes of the data folder's file system, measured when a first
    // setup began (before anything was downloaded).
    std::optional<std::uint64_t> free_space;

    // The bytes a first setup downloads: every announced package and Python.
    std::uint64_t download_total() const;

    // Moves to a later step; an earlier, equal or unknown step changes nothing.
    void advance(const std::string& step, Clock::time_point now = Clock::now());
    // The JSON object the setup page polls (keys in byte order).
    nlohmann::json to_json(Clock::time_point now = Clock::now()) const;
};

// The shared record behind its lock.
using Startup = Guarded<Progress>;

// The step names in their fixed order.
inline constexpr std::string_view kSteps[] = {"check", "python", "download", "install", "engine"};

// The rank of a step name (check is 0, engine 4), or nothing for any other text.
std::optional<int> step_rank(std::string_view step);

// Whole milliseconds of a span, rounded down; 0 for a negative span.
std::uint64_t whole_ms(Clock::duration span);

// How much room a first setup needs on the data folder's file system per
// downloaded byte: the archives, their unpacked files and the environment.
inline constexpr std::uint64_t kSpaceFactor = 3;

}  // namespace vondrel
