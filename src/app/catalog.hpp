#pragma once
// One loaded translation catalog and the shared record that caches it.
#include <optional>
#include <string>
#include <unordered_map>

#include "core/guarded.hpp"

namespace vondrel {

struct Catalog {
    // The language as its file is named (de, pt_BR); empty means English.
    std::string language;
    std::unordered_map<std::string, std::string> messages;
};

// Empty until the first lookup loads a catalog.
using Translations = Guarded<std::optional<Catalog>>;

}  // namespace vondrel
