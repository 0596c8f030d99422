#pragma once
// The typed arguments of a page command, taken from its JSON object by name.
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vondrel {

// The argument `name` of `command` as a JSON string / boolean. Missing, null
// or of another type: the invalid-arguments text naming both.
Result<std::string> string_arg(const nlohmann::json& args, const std::string& command, const std::string& name);
Result<bool> bool_arg(const nlohmann::json& args, const std::string& command, const std::string& name);

}  // namespace vondrel
