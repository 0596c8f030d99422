/*
 * Answers translations from a catalog that is loaded on first use and cached in the App. Lookups
 * go through one accessor, which fills the cache under its lock and hands out a copy; a reset
 * empties the cache, so the next lookup loads again.
 */
#include "i18n/tr.hpp"

#include <map>

#include "app/app.hpp"
#include "i18n/load_catalog.hpp"
#include "i18n/placeholders.hpp"

namespace vondrel {

Catalog catalog(App& app) {
    // The lock is held while the catalog loads so that racing first lookups
    // load it once.
    return app.translations.with([&](std::optional<Catalog>& cached) {
        // A catalog without messages is cached too, so English does not load again on each lookup.
        if (!cached) cached = load_catalog(app);
        return *cached;
    });
}

std::string tr(App& app, const std::string& msgid) {
    Catalog current = catalog(app);
    auto it = current.messages.find(msgid);
    if (it == current.messages.end()) return msgid;
    // `current` is this call's own copy, so moving the text out leaves the cache whole.
    return std::move(it->second);
}

std::string tr_with(App& app, const std::string& msgid,
                    const std::vector<std::pair<std::string, std::string>>& values) {
    return fill_placeholders(tr(app, msgid), values);
}

void reset_catalog(App& app) {
    app.translations.with([](std::optional<Catalog>& cached) { cached.reset(); });
}

nlohmann::json translations_answer(App& app) {
    Catalog current = catalog(app);
    // Members in byte order of the msgid.
    std::map<std::string, std::string> sorted(current.messages.begin(), current.messages.end());
    nlohmann::json messages = nlohmann::json::object();
    for (auto& [id, translation] : sorted) messages[id] = std::move(translation);
    nlohmann::json answer = nlohmann::json::object();
    // An empty language means English inside the program; the answer names it.
    answer["language"] = current.language.empty() ? std::string("en") : current.language;
    answer["messages"] = std::move(messages);
    return answer;
}

}  // namespace vondrel
