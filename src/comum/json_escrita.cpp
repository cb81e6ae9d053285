/*
 * Both overloads dump on one line (indent -1); the replace handler keeps bad UTF-8 in a string
 * from throwing.
 */
#include "comum/json_escrita.hpp"

namespace vantorell {

std::string escrever_json(const nlohmann::json& valor) {
    return valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string escrever_json(const nlohmann::ordered_json& valor) {
    return valor.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace vantorell
