/*
 * Picks the catalog language by matching wanted locale names against the .po files present. The
 * folder listing supplies available names and the preference parser can supply a wanted one. The
 * chooser compares both in lower case but returns the file's own spelling, from which a caller can
 * build the file name.
 */
#include "i18n/language.hpp"

#include <dirent.h>

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "i18n/text.hpp"

namespace vondrel {

std::string normalise_locale(std::string_view name) {
    std::string dashed(name);
    std::ranges::replace(dashed, '-', '_');
    return unicode_lower(dashed);
}

std::vector<std::string> list_languages(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    if (dir.empty()) return out;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) return out;
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (name.size() < 3 || !name.ends_with(".po") || !is_utf8(name)) continue;
        name.remove_suffix(3);
        out.emplace_back(name);
    }
    return out;
}

std::optional<std::string> language_pref(std::string_view ui_prefs_json) {
    // With exceptions off, malformed JSON gives a discarded value, which is no object and so ends
    // in nullopt below.
    auto prefs = nlohmann::json::parse(ui_prefs_json, nullptr, /*allow_exceptions=*/false);
    if (!prefs.is_object()) return std::nullopt;
    auto it = prefs.find("language");
    if (it == prefs.end() || !it->is_string()) return std::nullopt;
    auto language = it->get<std::string>();
    if (language.empty()) return std::nullopt;
    return language;
}

std::string choose_language(const std::vector<std::string>& available,
                            const std::vector<std::string>& candidates) {
    // Kept index for index with `available`, so that a hit's position leads back to the original
    // spelling.
    std::vector<std::string> lowered;
    lowered.reserve(available.size());
    for (const auto& name : available) lowered.push_back(unicode_lower(name));
    auto find = [&](const std::string& wanted) -> std::optional<std::string> {
        auto it = std::ranges::find(lowered, wanted);
        if (it == lowered.end()) return std::nullopt;
        return available[static_cast<std::size_t>(it - lowered.begin())];
    };
    for (const auto& candidate : candidates) {
        // An empty entry names no locale.
        if (candidate.empty()) continue;
        // With only `de` available, `de-AT` becomes `de_at`, misses, and then hits through its
        // base `de`.
        std::string full = normalise_locale(candidate);
        std::string base = full.substr(0, full.find('_'));
        // English ends the search: `en_GB` followed by `de` gives the empty answer even when `de`
        // is available.
        if (base == "en") return {};
        if (auto hit = find(full)) return *hit;
        if (auto hit = find(base)) return *hit;
    }
    return {};
}

}  // namespace vondrel
