#pragma once
// Removing an effect's bundles so that a death at any moment leaves each one whole at its
// place or gone from it: the list counts a bundle by its name alone, and a half-deleted
// bundle there would read as installed while the host cannot load it.

#include "comum/pasta_aberta.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace vantorell {

// A bundle on its way out waits under this suffix while it is deleted.
inline constexpr std::string_view sufixo_removendo = ".removendo";

// Removes the entry `nome` of the effect folder. A folder first leaves its place in one
// rename (to `nome` + ".removendo", inside the same folder) and is deleted there; what a
// removal that died left under that name goes first. Anything else is one unlink; a missing
// entry is success.
[[nodiscard]] std::expected<void, std::error_code>
remover_bundle_inteiro(const PastaAberta& pasta_do_efeito, const std::string& nome);

// What dead runs left of bundles on their way out beside the bundle `final`: one being
// removed (".removendo") and the new bundle that an undone commit parked where the replaced
// one had waited (".anterior.removendo"). Failures are ignored: neither is read as installed.
void limpar_bundles_de_saida(const PastaAberta& pasta_do_efeito, const std::string& final);

// Everything dead runs left beside the bundle `final`: its staging copy (".novo"), the bundle
// it replaced (".anterior") and the bundles on their way out above. Failures are ignored.
void limpar_sobras_do_bundle(const PastaAberta& pasta_do_efeito, const std::string& final);

} // namespace vantorell
