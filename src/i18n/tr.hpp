#pragma once
// Lookup of user-facing English texts in the current catalog.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/catalog.hpp"

namespace vondrel {

struct App;

// A copy of the current catalog, loaded on first use.
Catalog catalog(App& app);

// The translation of `msgid`, or `msgid` itself.
std::string tr(App& app, const std::string& msgid);

// `tr`, then every {name} replaced by its value, pair by pair in order.
std::string tr_with(App& app, const std::string& msgid,
                    const std::vector<std::pair<std::string, std::string>>& values);

// Empties the cached catalog so that the next lookup loads it again.
void reset_catalog(App& app);

// The answer of the `translations` command: {"language": …, "messages": {…}}.
nlohmann::json translations_answer(App& app);

}  // namespace vondrel
