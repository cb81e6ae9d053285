#pragma once
// The commit of an effect's staged bundles: each staged bundle moves into place while the
// bundle it replaces waits aside, and those wait until every bundle of the run is in place.
// Every move is a rename inside the effect folder.

#include "comum/pasta_aberta.hpp"
#include "efeitos/codigo_ajudante.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorell {

inline constexpr std::string_view sufixo_novo = ".novo";
inline constexpr std::string_view sufixo_anterior = ".anterior";

// One staged bundle; both names are entries of the effect folder.
struct TrocaPendente {
    std::string novo;  // X.plugin.novo
    std::string final; // X.plugin

    friend bool operator==(const TrocaPendente&, const TrocaPendente&) = default;
};

// One committed bundle; `anterior` names the bundle it replaced, kept aside.
struct TrocaFeita {
    std::string final;
    std::optional<std::string> anterior;
};

// Runs once every bundle is in place, before the bundles they replaced are deleted.
using AoFimDasTrocas = std::function<std::expected<void, CodigoAjudante>()>;

// Moves every staged bundle into place, in order. On a failure the bundles already moved are
// put back in reverse order and every staged bundle is removed: 13 or 15 for a failed move,
// 14 when a bundle's place holds a link. A failure of `ao_fim` leaves the new bundles in
// place and is the answer.
[[nodiscard]] std::expected<void, CodigoAjudante>
efetivar_trocas(const PastaAberta& pasta_do_efeito, const std::vector<TrocaPendente>& pendentes,
                const AoFimDasTrocas& ao_fim = {});

} // namespace vantorell
