#include "prefs/prefs_text.hpp"

#include <utility>
#include <vector>

#include "prefs/prefs_members.hpp"
#include "core/text.hpp"

namespace vondrel {

namespace {

// True when `value` holds arrays or objects nested deeper than `limit`,
// measured without recursion.
bool nests_deeper_than(const nlohmann::json& value, int limit) {
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > limit) return true;
        for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

// A key or value in the written form, lines after the first indented by two
// spaces for the member's level; nothing when it is not valid UTF-8 or nests
// too deep.
std::optional<std::string> member_text(const nlohmann::json& value) {
    if (nests_deeper_than(value, kMaxPrefsDepth)) return std::nullopt;
    std::string text;
    try {
        text = value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::type_error&) {
        // Raised only for text that is not valid UTF-8.
        return std::nullopt;
    }
    // Strings are escaped, so every line break here is layout.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

}  // namespace

Prefs parse_prefs(std::string_view text) {
    auto members = object_member_texts(text);
    if (!members) return {};
    Prefs out;
    for (auto& [key, member] : *members) {
        if (!is_utf8(key)) continue;
        auto value = nlohmann::json::parse(member.value, nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) continue;
        out.emplace(key, std::move(value));
    }
    return out;
}

std::optional<std::string> format_prefs(const Prefs& prefs) {
    MemberTexts members;
    for (const auto& [key, value] : prefs) {
        auto key_text = member_text(key);
        auto value_text = member_text(value);
        if (!key_text || !value_text) return std::nullopt;
        members.emplace(key, MemberText{std::move(*key_text), std::move(*value_text)});
    }
    return write_member_texts(members);
}

std::optional<std::string> pref_value_text(const nlohmann::json& value) { return member_text(value); }

std::optional<std::string> with_pref(std::string_view text, const std::string& key,
                                     const nlohmann::json& value) {
    auto value_text = member_text(value);
    if (!value_text) return std::nullopt;
    return with_pref_text(text, key, std::move(*value_text));
}

std::optional<std::string> with_pref_text(std::string_view text, const std::string& key,
                                          std::string value_text) {
    auto key_text = member_text(key);
    if (!key_text) return std::nullopt;
    MemberTexts members = object_member_texts(text).value_or(MemberTexts{});
    members.insert_or_assign(key, MemberText{std::move(*key_text), std::move(value_text)});
    return write_member_texts(members);
}

std::string path_json_text(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    while (!bytes.empty()) {
        // The longest valid run is written as any string is.
        std::size_t run = 0;
        while (run < bytes.size()) {
            std::size_t n = utf8_sequence(bytes.substr(run));
            if (n == 0) break;
            run += n;
        }
        if (run > 0) {
            std::string quoted = nlohmann::json(std::string(bytes.substr(0, run))).dump(-1, ' ', false);
            out.append(quoted, 1, quoted.size() - 2);
            bytes.remove_prefix(run);
            continue;
        }
        auto byte = static_cast<unsigned char>(bytes.front());
        out += "\\udc";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        bytes.remove_prefix(1);
    }
    out += '"';
    return out;
}

std::optional<std::string> path_from_json_text(std::string_view value_text) {
    auto text = json_string_text(value_text);
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    std::string bytes;
    bytes.reserve(rest.size());
    while (!rest.empty()) {
        std::size_t n = utf8_sequence(rest);
        if (n > 0) {
            bytes.append(rest.substr(0, n));
            rest.remove_prefix(n);
            continue;
        }
        // Only a lone surrogate, written in three bytes, gets here; U+DC80 to
        // U+DCFF are ED B2 80 to ED B3 BF.
        auto b = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
        if (rest.size() < 3 || b(0) != 0xED || (b(1) != 0xB2 && b(1) != 0xB3)) return std::nullopt;
        bytes += static_cast<char>(0x80 | ((b(1) & 0x01) << 6) | (b(2) & 0x3F));
        rest.remove_prefix(3);
    }
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    return bytes;
}

}  // namespace vondrel
