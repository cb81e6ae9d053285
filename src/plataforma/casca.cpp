/*
 * Writes a JSON payload as text and passes it to `emitir_texto`.
 */
#include "plataforma/casca.hpp"

#include "comum/json_escrita.hpp"

namespace vantorell {

void Casca::emitir(std::string_view evento, const nlohmann::json& payload) {
    emitir_texto(evento, escrever_json(payload));
}

} // namespace vantorell
