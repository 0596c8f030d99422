#include "i18n/load_catalog.hpp"

#include <cstdio>

#include "app/app.hpp"
#include "app/paths.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "i18n/language.hpp"
#include "i18n/po.hpp"

namespace vondrel {

namespace {

// The text of a file when it can be read and is UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& file) {
    auto bytes = read_file(file);
    if (!bytes || !is_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

std::vector<std::string> candidates(App& app, const Paths& folders) {
    std::vector<std::string> out;
    if (auto text = read_text(folders.engine_ui_prefs())) {
        if (auto language = language_pref(*text)) out.push_back(std::move(*language));
    }
    for (auto& locale : app.shell.preferred_locales()) out.push_back(std::move(locale));
    return out;
}

// One line on standard error for a file whose over-long entries were left
// out, so that whoever placed it learns why their text does not show.
void report_too_long(const std::filesystem::path& file, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    std::string first = ids.front();
    for (char& c : first) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';  // one line, whatever the msgid holds
    }
    std::fprintf(stderr, "vondrel: %s: ignored %zu translation%s longer than %zu bytes (msgid \"%s…\")\n",
                 file.c_str(), ids.size(), ids.size() == 1 ? "" : "s", kMaxPoText, first.c_str());
}

}  // namespace

Catalog load_catalog(App& app) {
    const auto& folders = paths(app);
    if (!folders) return {};
    std::vector<std::filesystem::path> dirs{folders->shipped_locale_dir()};
    if (auto user = translations_dir(app); !user.empty()) dirs.push_back(std::move(user));

    std::vector<std::string> available;
    for (const auto& dir : dirs) {
        for (auto& language : list_languages(dir)) available.push_back(std::move(language));
    }
    Catalog out;
    out.language = choose_language(available, candidates(app, *folders));
    if (out.language.empty()) return out;

    for (const auto& dir : dirs) {
        auto text = read_text(dir / (out.language + ".po"));
        if (!text) continue;
        std::vector<std::string> too_long;
        MessageTable table = parse_po(*text, &too_long);
        report_too_long(dir / (out.language + ".po"), too_long);
        if (out.messages.empty()) {
            out.messages = std::move(table);
            continue;
        }
        // A later file wins entry by entry.
        while (!table.empty()) {
            auto node = table.extract(table.begin());
            out.messages.insert_or_assign(std::move(node.key()), std::move(node.mapped()));
        }
    }
    return out;
}

}  // namespace vondrel
