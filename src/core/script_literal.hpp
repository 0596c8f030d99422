#pragma once
// Data going into page script.
#include <string>

#include <nlohmann/json.hpp>

namespace vondrel {

// `value` as a script literal: JSON with every non-ASCII character escaped
// (U+2028 and U+2029 too, which end a line in older script), so that any text
// reaches the page as data, never as code. Bytes that are not UTF-8 become
// U+FFFD; never throws.
std::string script_literal(const nlohmann::json& value);

}  // namespace vondrel
