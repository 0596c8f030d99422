/*
 * Moves the start-up record forward and turns it into JSON. advance compares steps by rank, files
 * the time spent in the step being left and restarts the step clock; to_json measures the open
 * spans against one `now` and adds a space warning worked out from download_total. Nothing here
 * takes a lock, so a shared record has to be reached through its Guarded wrapper.
 */
#include "app/progress.hpp"

#include <cstdint>

namespace vondrel {

std::optional<int> step_rank(std::string_view step) {
    for (int i = 0; i < static_cast<int>(std::size(kSteps)); ++i) {
        if (kSteps[i] == step) return i;
    }
    return std::nullopt;
}

std::uint64_t whole_ms(Clock::duration span) {
    if (span.count() <= 0) return 0;
    // Whole seconds times 1000 plus the sub-second nanoseconds / 1e6.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(span);
    // Only the part below one second is converted to nanoseconds: 2.5 s gives 2 * 1000 +
    // 500,000,000 / 1,000,000 = 2500.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - secs);
    return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
}

void Progress::advance(const std::string& next, Clock::time_point now) {
    auto next_rank = step_rank(next);
    if (!next_rank) return;
    // An empty current step has no rank, so the first known step is accepted. Steps may be
    // skipped: going from "check" to "install" (0 to 3) passes, and the steps between get no entry
    // in took.
    if (auto current = step_rank(step); current && *next_rank <= *current) return;
    if (step_started) took.emplace_back(step, now - *step_started);
    step = next;
    step_started = now;
}

namespace {

nlohmann::json download_json(const Download& d) {
    return nlohmann::json::object({{"bytes", d.bytes}, {"done", d.done}, {"name", d.name}});
}

std::uint64_t ms_since(const std::optional<Clock::time_point>& since, Clock::time_point now) {
    return since ? whole_ms(now - *since) : 0;
}

// Null, or the free space and the download total when a first setup's
// downloads need more room than the disk has.
nlohmann::json low_space_json(const Progress& p) {
    const std::uint64_t total = p.download_total();
    if (!p.first_setup || !p.free_space || total == 0) return nullptr;
    // The division comes first because a larger total would wrap when multiplied; such a total
    // counts as low. With 2 GB to download, 5 GB free is low and 6 GB is enough.
    const bool low = total > UINT64_MAX / kSpaceFactor || *p.free_space < total * kSpaceFactor;
    if (!low) return nullptr;
    return nlohmann::json::object({{"free", *p.free_space}, {"total", total}});
}

}  // namespace

std::uint64_t Progress::download_total() const {
    std::uint64_t total = python ? python->bytes : 0;
    // The sum sticks at UINT64_MAX instead of wrapping to a small total that would hide the space
    // warning.
    for (const auto& d : downloads) total = d.bytes > UINT64_MAX - total ? UINT64_MAX : total + d.bytes;
    return total;
}

nlohmann::json Progress::to_json(Clock::time_point now) const {
    // nlohmann::json objects are std::maps: keys come out in byte order.
    nlohmann::json out = nlohmann::json::object();
    out["step"] = step;
    out["elapsed_ms"] = ms_since(started, now);
    out["step_ms"] = ms_since(step_started, now);
    nlohmann::json took_ms = nlohmann::json::object();
    for (const auto& [name, span] : took) took_ms[name] = whole_ms(span);
    out["took_ms"] = std::move(took_ms);
    out["setup"] = setup ? nlohmann::json(*setup) : nlohmann::json(nullptr);
    out["python"] = python ? download_json(*python) : nlohmann::json(nullptr);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& d : downloads) list.push_back(download_json(d));
    out["downloads"] = std::move(list);
    out["received"] = received;
    out["gpu"] = gpu;
    out["detail"] = detail;
    out["error"] = error ? nlohmann::json(*error) : nlohmann::json(nullptr);
    out["hint"] = hint ? nlohmann::json(*hint) : nlohmann::json(nullptr);
    out["low_space"] = low_space_json(*this);
    return out;
}

}  // namespace vondrel
