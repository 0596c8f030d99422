#pragma once
// Unicode case of the catalog code. Kept free of the Result header so that the
// parsers built on it also compile in the fuzzing build.
#include <string>
#include <string_view>

namespace vondrel {

// `text` with every letter lower-cased by the Unicode simple case mapping
// (Latin, Greek, Cyrillic, Armenian, Georgian and full-width Latin). The same
// answer in every process locale. Bytes that are not valid UTF-8 are copied.
std::string unicode_lower(std::string_view text);

// The lower-case form of one code point (itself when it has none).
char32_t unicode_lower(char32_t c);

}  // namespace vondrel
