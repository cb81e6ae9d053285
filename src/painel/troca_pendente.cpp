/*
 * Turns a slug into a file path only after `slug_valido` accepts it, so "../x" returns before a
 * path is built.
 */
#include "painel/troca_pendente.hpp"

#include "comum/arquivos.hpp"
#include "local/pastas.hpp"
#include "painel/slug.hpp"

namespace vantorell {

void apagar_troca_pendente(std::string_view slug) {
    if (!slug_valido(slug)) {
        return;
    }
    const auto suporte = pasta_application_support();
    if (!suporte) {
        return;
    }
    apagar_arquivo(*suporte / "Vantorell" / std::string(slug) / "updates" / "swap-job.json");
}

} // namespace vantorell
