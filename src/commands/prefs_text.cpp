#include "commands/prefs_text.hpp"

#include <utility>
#include <vector>

#include "commands/prefs_members.hpp"
#include "core/files.hpp"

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

std::optional<std::string> with_pref(std::string_view text, const std::string& key,
                                     const nlohmann::json& value) {
    auto key_text = member_text(key);
    auto value_text = member_text(value);
    if (!key_text || !value_text) return std::nullopt;
    MemberTexts members = object_member_texts(text).value_or(MemberTexts{});
    members.insert_or_assign(key, MemberText{std::move(*key_text), std::move(*value_text)});
    return write_member_texts(members);
}

}  // namespace vondrel
