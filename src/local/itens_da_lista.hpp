#pragma once
// How the list's items are put together from the catalog and the local copies, before their
// version lookups.

#include "api/catalogo.hpp"
#include "api/conta.hpp"
#include "local/copia_local.hpp"
#include "local/lista.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorell {

// A catalog entry the list (and any install) may use: a valid slug, a valid bundle id, and
// valid former bundle ids.
[[nodiscard]] bool item_do_catalogo_valido(const ExtensaoCatalogo& entrada);

// An item being built: what the page will receive, and what only its lookup reads.
struct ItemEmMontagem {
    ItemLista item{};
    std::vector<std::string> antigos{};
    std::vector<std::string> plataformas{};
    bool sem_suporte_mac = false;
    std::optional<std::string> canal{};
};

// The items of the catalog's valid entries (first of a slug or bundle id wins), then of the
// copies no item claims, each with its copies, sorted by the lower-case form of the name
// (stable). `copias` as `listar_copias_nos_escopos` gives them; `conta` none when nobody is
// signed in.
[[nodiscard]] std::vector<ItemEmMontagem> montar_itens(std::span<const ExtensaoCatalogo> catalogo,
                                                       std::span<const CopiaLocal> copias,
                                                       const std::optional<Conta>& conta);

// What the lookup of one item needs.
[[nodiscard]] ItemParaAtualizacao para_atualizacao(const ItemEmMontagem& montagem);

} // namespace vantorell
