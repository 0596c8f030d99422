#pragma once
// The open first-run songs-folder question, or none.
#include <filesystem>
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "core/oneshot.hpp"

namespace vondrel {

struct FolderQuestion {
    std::string suggested;
    OneshotSender<std::filesystem::path> answer;
};

using FolderPrompt = Guarded<std::optional<FolderQuestion>>;

}  // namespace vondrel
