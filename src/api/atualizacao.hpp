#pragma once
// An item's update state: one signed version lookup turned into what the page shows (the
// latest version, whether an update waits, the change list, a notice when something is wrong).

#include "api/cliente_site.hpp"
#include "api/erro_api.hpp"
#include "api/manifesto_claims.hpp"
#include "api/relogio.hpp"
#include "api/versao_assinada.hpp"
#include "lib/configuracao.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorell {

// What the update step reads of the list item being built.
struct ItemParaAtualizacao {
    std::string slug;
    // As the catalog entry gave them (an absent member already read as ["windows"]).
    std::vector<std::string> plataformas;
    bool semSuporteMac = false;
    // The version of the app-managed copy, when that copy exists and its version is known.
    std::optional<std::string> instalada;
    // The release channel the account assigns to the product.
    std::optional<std::string> canal;
};

// The item members the step sets; the list copies them into its item.
struct AtualizacaoDoItem {
    std::optional<std::string> ultima = std::nullopt;
    bool atualizacao = false;
    std::vector<Mudanca> mudancas = {};
    // Already in the user's language.
    std::optional<std::string> aviso = std::nullopt;
    bool nesteSistema = false;
    bool semSuporteAqui = false;

    friend bool operator==(const AtualizacaoDoItem&, const AtualizacaoDoItem&) = default;
};

// The outcome of a finished lookup for the item; `agora_ms` is the time for the manifest check.
[[nodiscard]] AtualizacaoDoItem
avaliar_atualizacao(const ItemParaAtualizacao& item,
                    const std::expected<InfoUpdate, ErroApi>& consulta,
                    const Configuracao& configuracao, std::int64_t agora_ms);

// `preencher_atualizacao`: looks the item up through `cliente` and evaluates the answer. Never
// fails: every problem ends up in `aviso`.
[[nodiscard]] AtualizacaoDoItem preencher_atualizacao(const ItemParaAtualizacao& item,
                                                      const ClienteSite& cliente,
                                                      const Configuracao& configuracao,
                                                      const Relogio& relogio);

// `preencher_atualizacao` for every item at the same time: all lookups are in flight together,
// whatever their number, and the outcomes are in the items' order.
[[nodiscard]] std::vector<AtualizacaoDoItem>
preencher_atualizacoes(std::span<const ItemParaAtualizacao> itens, const ClienteSite& cliente,
                       const Configuracao& configuracao, const Relogio& relogio);

} // namespace vantorell
