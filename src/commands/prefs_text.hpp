#pragma once
// The text form of the preferences file: pure functions, free of the Result
// header so that the fuzzing build compiles them too.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vondrel {

// The settings, ordered by key (byte order).
using Prefs = std::map<std::string, nlohmann::json>;

// The members of the one JSON object that `text` holds. Anything else (not
// UTF-8, not JSON, trailing text other than white space, not an object, or
// nested deeper than `kMaxPrefsDepth`) gives an empty map.
Prefs parse_prefs(std::string_view text);

inline constexpr int kMaxPrefsDepth = 256;

// The file's written form: `{`, one `  "key": value` line per member in key
// order with commas between, `}` — no newline at the end; `{}` when empty.
// Nested arrays and objects continue the same form, two more spaces per
// level. Strings use JSON escapes and keep non-ASCII text as UTF-8. Nothing
// when a key or string is not valid UTF-8.
std::optional<std::string> format_prefs(const Prefs& prefs);

}  // namespace vondrel
