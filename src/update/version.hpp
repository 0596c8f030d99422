#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) and their precedence.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vondrel {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers; empty for a release
    std::string text;              // as written, build metadata included
};

// Strict parse: no leading zeros in numbers, no empty identifiers, no "v".
Result<SemVer> parse_semver(std::string_view text);

// Precedence: negative, zero or positive. Build metadata is ignored.
int compare(const SemVer& a, const SemVer& b);

}  // namespace vondrel
