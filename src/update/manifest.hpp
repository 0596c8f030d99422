#pragma once
// The release manifest served by the update server (JSON).
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vondrel {

inline constexpr std::size_t kManifestMaxBytes = 1024 * 1024;
inline constexpr std::size_t kNotesMaxBytes = 16 * 1024;
inline constexpr std::size_t kNotesMaxLines = 40;
inline constexpr std::size_t kVersionMaxBytes = 64;

struct Release {
    std::string version;    // checked: a semantic version
    std::string notes;      // empty when missing or null; capped, controls but \n removed
    std::string url;        // https
    std::string signature;  // Base64 of the four-line signature file, as served
};

// `version` and `notes` from the top level; `url` and `signature` from
// platforms.<target>, or from the top level when there is no such entry.
Result<Release> parse_manifest(std::string_view json, std::string_view target);

}  // namespace vondrel
