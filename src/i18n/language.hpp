#pragma once
// Choosing the catalog language from the available files and the user's
// preferences.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel {

// A locale or language name in the form used for matching: every `-` becomes
// `_`, then the whole name is lower-cased (de-DE → de_de).
std::string normalise_locale(std::string_view name);

// The languages of the catalogs directly inside `dir`: the names of entries
// ending exactly in `.po` (valid UTF-8, at least 3 bytes), without the ending,
// in listing order. A folder that cannot be listed gives nothing.
std::vector<std::string> list_languages(const std::filesystem::path& dir);

// The non-empty string member `language` of the engine's ui-prefs.json text.
std::optional<std::string> language_pref(std::string_view ui_prefs_json);

// The first candidate's match among `available`, spelled as in `available`;
// empty for English (a candidate whose base language is en, or no match).
std::string choose_language(const std::vector<std::string>& available,
                            const std::vector<std::string>& candidates);

}  // namespace vondrel
