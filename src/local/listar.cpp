/*
 * Gathers the main screen's answer: it sends the account and catalog requests together, reads the
 * local copies, builds the items and fills in their update state. The account's result decides the
 * outcome, while a failed catalog leaves a list made from local copies.
 */
#include "local/listar.hpp"

#include "api/catalogo.hpp"
#include "api/conta.hpp"
#include "local/itens_da_lista.hpp"

#include <array>

namespace vantorell {
namespace {

std::vector<std::string> hosts_abertos(const ListarHostsAbertos& hosts) {
    return hosts ? hosts() : std::vector<std::string>{};
}

} // namespace

std::expected<Lista, ErroComando> listar(Estado& estado, const Configuracao& configuracao,
                                         const ListarHostsAbertos& hosts, const Relogio& relogio) {
    // A sign-out while the requests are out must not be undone by saving the session after.
    const std::uint64_t geracao = geracao_da_sessao(estado.sessao);
    const std::array pedidos{pedido_conta(estado.cliente), pedido_catalogo(estado.cliente)};
    auto respostas = estado.cliente.enviar_juntos(pedidos);
    // The answers are read by the position of their requests: 0 is the account, 1 the catalog.
    auto conta = conta_da_resposta(std::move(respostas[0]));
    auto catalogo = catalogo_da_resposta(std::move(respostas[1]));

    Lista lista;
    if (!conta) {
        // Status 0 stands for no HTTP answer and leads to the offline list; another status ends
        // the command with an error.
        if (conta.error().status != 0) {
            return std::unexpected(erro_de_api(std::move(conta.error())));
        }
        // No answer from the site: the offline list, whatever the catalog said; no folder is
        // read.
        lista.offline = true;
        lista.sem_catalogo = true;
        lista.hosts_abertos = hosts_abertos(hosts);
        return lista;
    }
    lista.logado = conta->has_value();
    if (lista.logado) {
        guardar_sessao_desde(estado.sessao, geracao);
    }
    lista.sem_catalogo = !catalogo.has_value();
    // A named empty vector lets the reference below bind to either side without copying the
    // catalog.
    const std::vector<ExtensaoCatalogo> sem_extensoes;
    const std::vector<ExtensaoCatalogo>& extensoes = catalogo ? catalogo->extensoes : sem_extensoes;

    const std::vector<CopiaLocal> copias = listar_copias_nos_escopos(configuracao.raiz_sistema);
    std::vector<ItemEmMontagem> montagens = montar_itens(extensoes, copias, *conta);

    // The lookups are made in the order of `montagens`, because the loop below pairs state i with
    // item i.
    std::vector<ItemParaAtualizacao> consultas;
    consultas.reserve(montagens.size());
    for (const ItemEmMontagem& m : montagens) {
        consultas.push_back(para_atualizacao(m));
    }
    std::vector<AtualizacaoDoItem> estados =
        preencher_atualizacoes(consultas, estado.cliente, configuracao, relogio);
    lista.itens.reserve(montagens.size());
    for (std::size_t i = 0; i < montagens.size(); ++i) {
        montagens[i].item.estado = std::move(estados[i]);
        lista.itens.push_back(std::move(montagens[i].item));
    }
    lista.hosts_abertos = hosts_abertos(hosts);
    return lista;
}

} // namespace vantorell
