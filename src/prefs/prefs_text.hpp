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

// `value` in the written form of a member's value (lines after the first
// indented for the member's level); nothing when format_prefs could not
// write it.
std::optional<std::string> pref_value_text(const nlohmann::json& value);

// As with_pref, with the value given in its written form (a JSON value,
// unchecked). Nothing when the key cannot be formatted.
std::optional<std::string> with_pref_text(std::string_view text, const std::string& key,
                                          std::string value_text);

// A path kept in the file, as the JSON string written for it.
//
// File names are bytes, and a few are not UTF-8 (a home folder named in a
// legacy encoding). A path that is UTF-8 is written as any string is, so it
// reads the same to every version of the shell. In a path that is not, each
// byte that is not part of valid UTF-8 (0x80 to 0xFF) is written as the
// escape of the lone low surrogate U+DC80 to U+DCFF (\udc80 to \udcff):
// the "surrogateescape" convention of Python's file-name handling (PEP 383).
// No UTF-8 text holds a surrogate, so the form is lossless and unambiguous;
// the file stays plain JSON text; and a reader that refuses lone surrogates
// (older versions of the shell) sees no value rather than another folder.
std::string path_json_text(std::string_view bytes);

// The bytes of the path that the JSON string `value_text` stands for: the
// inverse of path_json_text, reading any JSON string. Nothing when
// `value_text` is not a JSON string, holds a lone surrogate other than
// \udc80 to \udcff, or a NUL byte (no path holds one).
std::optional<std::string> path_from_json_text(std::string_view value_text);

}  // namespace vondrel
