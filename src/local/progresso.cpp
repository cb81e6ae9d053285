/*
 * Turns one step of an operation into an ordered JSON object and sends its text to the page,
 * dropping whatever the building or sending throws.
 */
#include "local/progresso.hpp"

#include "comum/json_escrita.hpp"

namespace vantorell {

nlohmann::ordered_json progresso_em_json(const Progresso& progresso) {
    nlohmann::ordered_json objeto = nlohmann::ordered_json::object();
    objeto["slug"] = progresso.slug;
    objeto["fase"] = progresso.fase;
    objeto["recebidos"] = progresso.recebidos;
    // An unknown total is still written, as null, so every event carries the same four keys.
    objeto["total"] = progresso.total ? nlohmann::ordered_json(*progresso.total) : nullptr;
    return objeto;
}

void emitir_progresso(Casca& casca, std::string_view slug, std::string_view fase,
                      std::uint64_t recebidos, std::optional<std::uint64_t> total) {
    const Progresso progresso{std::string(slug), std::string(fase), recebidos, total};
    try {
        casca.emitir_texto("progresso", escrever_json(progresso_em_json(progresso)));
    } catch (...) {
        // Dropped on purpose: see the header.
    }
}

} // namespace vantorell
