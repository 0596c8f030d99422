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

// The members of the one JSON object that `text` holds, at any nesting depth.
// Anything else (not UTF-8, not JSON, trailing text other than white space,
// not an object) gives an empty map. A member whose key or value has no
// representation here (a lone surrogate, a number beyond the range of a
// double) is left out; the others are read.
Prefs parse_prefs(std::string_view text);

// Values nested deeper than this are never formatted: the writer recurses.
inline constexpr int kMaxPrefsDepth = 256;

// The file's written form: `{`, one `  "key": value` line per member in key
// order with commas between, `}` — no newline at the end; `{}` when empty.
// Nested arrays and objects continue the same form, two more spaces per
// level. Strings use JSON escapes and keep non-ASCII text as UTF-8. Nothing
// when a key or string is not valid UTF-8 or a value nests deeper than
// `kMaxPrefsDepth`.
std::optional<std::string> format_prefs(const Prefs& prefs);

// The file `text` with `key` set to `value` (written as format_prefs writes
// it), in the written form. Every other member of a `text` that holds one
// JSON object stays exactly as it was written, key and value byte for byte;
// any other `text` counts as empty. Nothing when the key or value cannot be
// formatted.
std::optional<std::string> with_pref(std::string_view text, const std::string& key,
                                     const nlohmann::json& value);

}  // namespace vondrel
