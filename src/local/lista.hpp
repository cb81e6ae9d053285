#pragma once
// The answer of `listar`: every extension the catalog offers or this computer holds, with its
// copies and update state, and the running hosts.

#include "api/atualizacao.hpp"
#include "local/copia_local.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantorell {

struct ItemLista {
    std::string slug{};
    std::string nome{};
    std::string bundle{};
    // The copy the app manages, or else a linked development copy in the user's folder.
    std::optional<CopiaLocal> instalada{};
    // Every other copy with the item's bundle id.
    std::vector<CopiaLocal> outras{};
    // Copies under one of the item's former bundle ids.
    std::vector<CopiaLocal> antigas{};
    std::optional<std::string> resumo{};
    std::vector<std::string> hosts{};
    // "ultima", "atualizacao", "mudancas", "aviso", "nesteSistema", "semSuporteAqui".
    AtualizacaoDoItem estado{};

    friend bool operator==(const ItemLista&, const ItemLista&) = default;
};

struct Lista {
    bool logado = false;
    bool offline = false;
    std::vector<ItemLista> itens{};
    std::vector<std::string> hosts_abertos{};
    bool sem_catalogo = false;
};

// {"slug", "nome", "bundle", "instalada", "outras", "antigas", "resumo", "hosts", "ultima",
// "atualizacao", "mudancas", "aviso", "nesteSistema", "semSuporteAqui"}, in this order.
[[nodiscard]] nlohmann::ordered_json item_em_json(const ItemLista& item);
// {"logado", "offline", "itens", "hostsAbertos", "semCatalogo"}, in this order.
[[nodiscard]] nlohmann::ordered_json lista_em_json(const Lista& lista);

} // namespace vantorell
