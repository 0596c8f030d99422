#pragma once
// The gettext .po grammar that the catalogs use. Pure functions of their text;
// free of the Result header so that the fuzzing build compiles them too.
#include <string>
#include <string_view>
#include <unordered_map>

namespace vondrel {

using MessageTable = std::unordered_map<std::string, std::string>;

// The translated entries of one catalog file. Never fails: the header entry,
// untranslated, fuzzy, plural and context entries are left out, malformed
// lines are ignored.
MessageTable parse_po(std::string_view text);

// The value of one quoted .po string (blanks around it allowed), with its
// escapes decoded; the empty text when `text` is not quoted.
std::string unquote(std::string_view text);

}  // namespace vondrel
