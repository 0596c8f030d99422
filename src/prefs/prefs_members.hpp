#pragma once
// The members of a JSON object exactly as they stand in its text, so that a
// settings file can be rewritten with one member changed and every other
// member kept byte for byte.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vondrel {

struct MemberText {
    std::string key;    // the key as written, quotes and escapes included
    std::string value;  // the value as written, without the white space around it
    bool operator==(const MemberText&) const = default;
};

// Members by decoded key, in byte order of the keys; a later duplicate
// replaces an earlier one.
using MemberTexts = std::map<std::string, MemberText>;

// The members of the one JSON object that `text` holds, or nothing when
// `text` is not exactly one JSON object (white space around it and a leading
// UTF-8 byte-order mark allowed). Follows the JSON grammar to the letter:
// any nesting depth (nothing here recurses), any number size, strings of
// valid UTF-8 whose \u escapes may name lone surrogates.
std::optional<MemberTexts> object_member_texts(std::string_view text);

// The text of `token`, which must be exactly one JSON string: escapes
// decoded, a \u escape of a lone surrogate as its three-byte form (not valid
// UTF-8, so callers can tell it from any real character). Nothing when
// `token` is anything else.
std::optional<std::string> json_string_text(std::string_view token);

// The written form of `members`: `{`, one `  <key>: <value>` per member in
// the map's order with commas between, `}` with no newline after it; `{}`
// when there are none.
std::string write_member_texts(const MemberTexts& members);

}  // namespace vondrel
