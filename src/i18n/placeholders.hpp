#pragma once
// `{name}` placeholders in user-facing texts.
#include <string>
#include <utility>
#include <vector>

namespace vondrel {

// `text` with, for each pair in order, every `{name}` (left to right,
// non-overlapping) replaced by the value. A later pair also replaces inside
// the values of earlier ones; a placeholder without a pair stays as written.
std::string fill_placeholders(std::string text,
                              const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace vondrel
