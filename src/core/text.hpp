#pragma once
// Text as bytes: UTF-8 decoding and checking, white space and ASCII case.
// Free of the Result header, so that the parsers built on it also compile in
// the fuzzing build. The same answers in every process locale.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vondrel {

// The code point at the start of `s` and the length of its UTF-8 sequence;
// length 0 when `s` is empty or does not start with a valid sequence
// (overlong forms, surrogates and code points past U+10FFFF are invalid).
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s);

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s);

// True when `text` is valid UTF-8.
bool is_utf8(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// Appends `cp` as UTF-8. Surrogates are written as their three bytes too;
// callers that need valid UTF-8 never pass them.
void append_utf8(std::string& out, char32_t cp);

// Leading and trailing white space removed (ASCII and Unicode white space).
std::string_view trim(std::string_view text);

// `c` with A-Z lowered; every other byte as it is.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with A-Z lowered; every other byte (UTF-8 included) as it is.
std::string ascii_lower(std::string_view text);

// Whether `a` and `b` are the same bytes once A-Z are lowered.
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace vondrel
