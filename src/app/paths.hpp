#pragma once
// The folders of one run.
#include <filesystem>

#include "core/result.hpp"

namespace vondrel {

struct App;

struct Paths {
    std::filesystem::path app_dir;   // <resources>/resources/app: the engine project
    std::filesystem::path bin_dir;   // <resources>/resources/bin: uv
    std::filesystem::path data_dir;  // <XDG data home>/com.quorlane.vondrel
};

// Resolves the folders; creates nothing. Fails with the resolver's text.
Result<Paths> paths(App& app);

// <XDG config home>/com.quorlane.vondrel/translations, or empty when the
// configuration folder cannot be resolved.
std::filesystem::path translations_dir(App& app);

}  // namespace vondrel
