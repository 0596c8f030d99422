/*
 * Turns a JSON value into compact text on one line.
 */
#include "core/script_literal.hpp"

namespace vondrel {

std::string script_literal(const nlohmann::json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
}

}  // namespace vondrel
