/*
 * Fills placeholders with one full pass over the text per pair, each pass building a new string.
 */
#include "i18n/placeholders.hpp"

namespace vondrel {

std::string fill_placeholders(std::string text,
                              const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        const std::string placeholder = "{" + name + "}";
        std::string out;
        std::size_t from = 0;
        // The search resumes behind the placeholder in the source text, so a value containing its
        // own `{name}` is not expanded again in this pass.
        for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos;
             from = at + placeholder.size()) {
            out.append(text, from, at - from);
            out += value;
        }
        out.append(text, from);
        text = std::move(out);
    }
    return text;
}

}  // namespace vondrel
