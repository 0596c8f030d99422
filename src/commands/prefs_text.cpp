#include "commands/prefs_text.hpp"

namespace vondrel {

namespace {

// True when brackets outside strings nest deeper than `limit`. Keeps a
// hostile file from exhausting the stack of the recursive writer later.
bool nests_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

Prefs parse_prefs(std::string_view text) {
    if (nests_deeper_than(text, kMaxPrefsDepth)) return {};
    // Strict parsing: invalid UTF-8 and anything but white space after the
    // value are errors.
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return {};
    Prefs out;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) out.emplace(it.key(), std::move(*it));
    return out;
}

std::optional<std::string> format_prefs(const Prefs& prefs) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : prefs) object[key] = value;
    try {
        return object.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::type_error&) {
        // Raised only for text that is not valid UTF-8.
        return std::nullopt;
    }
}

}  // namespace vondrel
