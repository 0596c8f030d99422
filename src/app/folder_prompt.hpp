#pragma once
// The open first-run songs-folder question, or none.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "core/oneshot.hpp"

namespace vondrel {

struct FolderQuestion {
    std::filesystem::path suggested;
    OneshotSender<std::filesystem::path> answer;
    // The texts the page was given for folders whose names it cannot carry
    // (not UTF-8, or shown converted), and the folders they stand for. The
    // page sends such a text back as it got it; the shell uses the folder.
    std::map<std::string, std::filesystem::path> shown = {};
};

using FolderPrompt = Guarded<std::optional<FolderQuestion>>;

}  // namespace vondrel
