#pragma once
// One plain sentence for the failures users meet most, recognised from the
// failure text (uv's error chain, the system's error texts). The raw text is
// shown as it is; the hint only sits above it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vondrel {

struct App;

enum class FailureCause {
    no_network,            // name resolution, refused or reset connections, time-outs
    disk_full,             // no space left, quota exceeded
    proxy_or_certificate,  // a certificate not accepted, a proxy in the way
    data_folder_denied,    // permission denied on the data folder
};

// The most likely cause named by `failure`, or nothing when none is known.
// Permission errors count only when they concern `data_dir` (or a path
// inside it); an empty `data_dir` never matches. Pure: no I/O.
std::optional<FailureCause> failure_cause(std::string_view failure, const std::filesystem::path& data_dir);

// The English sentence (catalog source text) for a cause; it may hold the
// placeholder {folder}, the data folder.
const char* hint_text(FailureCause cause);

// Which causes a failure can have: a start-up downloads, while an engine
// that was already running has nothing to do with the network.
enum class HintScope { start_up, running_engine };

// The translated sentence for `failure`, or nothing.
std::optional<std::string> failure_hint(App& app, std::string_view failure,
                                        HintScope scope = HintScope::start_up);

}  // namespace vondrel
