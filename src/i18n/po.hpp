#pragma once
// The gettext .po grammar that the catalogs use. Pure functions of their text;
// free of the Result header so that the fuzzing build compiles them too.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vondrel {

using MessageTable = std::unordered_map<std::string, std::string>;

// The longest msgid or translation, in bytes, that a catalog may hold. No
// text of the interface comes near it; a longer one is a broken or hostile
// file, and every lookup copies the catalog.
inline constexpr std::size_t kMaxPoText = 4096;

// The translated entries of one catalog file. Never fails: the header entry,
// untranslated, fuzzy, plural and context entries are left out, malformed
// lines are ignored. An entry whose msgid or translation is longer than
// kMaxPoText is left out too, without ever being held whole; when `too_long`
// is given, it receives the beginning of each such entry's msgid.
MessageTable parse_po(std::string_view text, std::vector<std::string>* too_long = nullptr);

// The value of one quoted .po string (blanks around it allowed), with its
// escapes decoded; the empty text when `text` is not quoted.
std::string unquote(std::string_view text);

}  // namespace vondrel
