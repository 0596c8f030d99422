/*
 * Turns locale variables into an ordered list without duplicates, LANGUAGE entries ahead of the
 * message locale.
 */
#include "core/locales.hpp"

#include <algorithm>
#include <string_view>

namespace vondrel {

namespace {

// Matches exact names only: C.UTF-8 is kept as a locale.
bool is_plain_c(std::string_view locale) { return locale == "C" || locale == "POSIX"; }

// The locale that governs messages; with none set it is the C locale.
std::string message_locale(const EnvReader& env) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty value counts as unset, so the next variable decides.
        if (auto value = env(name); value && !value->empty()) return *value;
    }
    return "C";
}

void add(std::vector<std::string>& out, std::string_view entry) {
    if (entry.empty() || is_plain_c(entry)) return;
    if (std::ranges::find(out, entry) != out.end()) return;
    out.emplace_back(entry);
}

}  // namespace

std::vector<std::string> preferred_locales_from_env(const EnvReader& env) {
    std::vector<std::string> out;
    const std::string locale = message_locale(env);
    // Under the C locale LANGUAGE is not consulted and the list stays empty.
    if (is_plain_c(locale)) return out;
    if (auto language = env("LANGUAGE")) {
        std::string_view rest = *language;
        // LANGUAGE=de::en with LANG=en gives de, en: add drops the empty entry and the repeated
        // en.
        for (;;) {
            auto colon = rest.find(':');
            add(out, rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    add(out, locale);
    return out;
}

}  // namespace vondrel
