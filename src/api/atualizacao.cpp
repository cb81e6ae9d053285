/*
 * Turns the answer to a version lookup into the state shown for a list item. The single and the
 * batch path end in the same evaluation, which returns at the first case that applies: failed
 * lookup, answer without a signed manifest, rejected manifest, accepted manifest. Only the last
 * can flag an update.
 */
#include "api/atualizacao.hpp"

#include "api/manifesto.hpp"
#include "api/plataformas.hpp"
#include "api/versao.hpp"
#include "lib/mensagens.hpp"

#include <compare>

namespace vantorell {

AtualizacaoDoItem avaliar_atualizacao(const ItemParaAtualizacao& item,
                                      const std::expected<InfoUpdate, ErroApi>& consulta,
                                      const Configuracao& configuracao, std::int64_t agora_ms) {
    AtualizacaoDoItem saida;
    // Set before any return, so the platform flags hold even when the lookup fails.
    saida.nesteSistema = suporta_mac(item.plataformas);
    saida.semSuporteAqui = item.semSuporteMac;

    if (!consulta) {
        if (consulta.error().codigo == "unknown_product") {
            saida.aviso = traduzir("Atualização pelo app ainda não disponível para esta extensão.");
        } else {
            saida.aviso = consulta.error().mensagem;
        }
        return saida;
    }

    const InfoUpdate& info = *consulta;
    if (!info.manifest || !info.manifestSignature) {
        // An unsigned answer is shown, but never announces an update.
        saida.ultima = info.latest;
        if (!info.latest) {
            saida.aviso = traduzir("Ainda não há versão publicada.");
        }
        return saida;
    }

    // The slug comes from the item, not from the answer, so the check runs against the product
    // that was asked for.
    auto claims = conferir_manifesto(configuracao, *info.manifest, *info.manifestSignature,
                                     item.slug, agora_ms);
    if (!claims) {
        saida.aviso =
            traduzir_preencher("Versão recusada por segurança: {e}.", {{"e", claims.error()}});
        return saida;
    }
    // With no known installed version this stays false; installed 1.0.0 against a signed 2.0.0
    // gives true, and equal versions give false. It must run before the move below empties the
    // version.
    saida.atualizacao =
        item.instalada && std::is_lt(comparar_versoes(*item.instalada, claims->version));
    saida.ultima = std::move(claims->version);
    saida.mudancas = std::move(claims->changes);
    return saida;
}

AtualizacaoDoItem preencher_atualizacao(const ItemParaAtualizacao& item, const ClienteSite& cliente,
                                        const Configuracao& configuracao, const Relogio& relogio) {
    const auto consulta = buscar_versao_assinada(cliente, item.slug, item.instalada, item.canal);
    // The clock is read after the answer arrived, just before the check.
    return avaliar_atualizacao(item, consulta, configuracao, relogio.agora_em_ms());
}

std::vector<AtualizacaoDoItem> preencher_atualizacoes(std::span<const ItemParaAtualizacao> itens,
                                                      const ClienteSite& cliente,
                                                      const Configuracao& configuracao,
                                                      const Relogio& relogio) {
    std::vector<PedidoHttp> pedidos;
    pedidos.reserve(itens.size());
    for (const auto& item : itens) {
        // Requests keep the items' order, so the index handed to the callback below fits both
        // lists.
        pedidos.push_back(pedido_versao_assinada(cliente, item.slug, item.instalada, item.canal));
    }
    // Sized up front because answers may end in any order and each one writes its own slot.
    std::vector<AtualizacaoDoItem> saida(itens.size());
    // Each answer is checked as soon as it arrives, while the others are still out, with the
    // clock read after it arrived, just before its check (as a lookup alone does).
    cliente.enviar_juntos(pedidos, [&](std::size_t i, ResultadoHttp resposta) {
        saida[i] = avaliar_atualizacao(itens[i], info_da_resposta(std::move(resposta)),
                                       configuracao, relogio.agora_em_ms());
    });
    return saida;
}

} // namespace vantorell
