/*
 * Asks the site for a product's version information and decodes the answer. The channel picks the
 * path and the query pairs together, the client sends the request, and `info_da_resposta` turns
 * the result into an InfoUpdate or an ErroApi. Building and decoding are separate from sending, so
 * each can be used without a request going out. The signature is only carried along here, not
 * checked.
 */
#include "api/versao_assinada.hpp"

#include "api/requisicao.hpp"

namespace vantorell {

Campo<InfoUpdate> ler_info_update(const nlohmann::json& valor) {
    LeituraRegistro r(valor);
    InfoUpdate info;
    r.ler(info.latest, texto_opcional(valor, "latest"));
    r.ler(info.manifest, texto_opcional(valor, "manifest"));
    r.ler(info.manifestSignature, texto_opcional(valor, "manifestSignature"));
    return r.concluir(std::move(info));
}

// An exact match: an absent channel, an empty one and "Beta" all lead to the stable request.
bool canal_e_beta(const std::optional<std::string>& canal) {
    return canal.has_value() && *canal == "beta";
}

// Slug "app" with "1.2.0" installed gives product=app, channel=stable, version=1.2.0; without an
// installed version the last pair is left out rather than sent empty.
ParesConsulta pares_versao_estavel(std::string_view slug,
                                   const std::optional<std::string>& instalada) {
    ParesConsulta pares{{"product", std::string(slug)}, {"channel", "stable"}};
    if (instalada) {
        pares.emplace_back("version", *instalada);
    }
    return pares;
}

// Sends no channel pair, unlike the stable query; the choice of beta lies in the path that
// `pedido_versao_assinada` pairs with it.
ParesConsulta pares_versao_beta(std::string_view slug,
                                const std::optional<std::string>& instalada) {
    ParesConsulta pares{{"product", std::string(slug)}};
    if (instalada) {
        pares.emplace_back("version", *instalada);
    }
    return pares;
}

namespace {

PedidoHttp pedido_de(const ClienteSite& cliente, std::string_view caminho, ParesConsulta consulta) {
    PedidoJson pedido;
    pedido.caminho = caminho;
    pedido.consulta = std::move(consulta);
    return pedido_http(cliente, pedido);
}

} // namespace

PedidoHttp pedido_versao_assinada(const ClienteSite& cliente, std::string_view slug,
                                  const std::optional<std::string>& instalada,
                                  const std::optional<std::string>& canal) {
    if (canal_e_beta(canal)) {
        return pedido_de(cliente, kCaminhoVersaoBeta, pares_versao_beta(slug, instalada));
    }
    return pedido_de(cliente, kCaminhoVersaoEstavel, pares_versao_estavel(slug, instalada));
}

// Takes the result by value so that it can be moved on. An error from `corpo_de_sucesso` is
// returned as it is, and decoding is tried only on a body it accepted.
std::expected<InfoUpdate, ErroApi> info_da_resposta(ResultadoHttp resultado) {
    auto corpo = corpo_de_sucesso(std::move(resultado));
    if (!corpo) {
        return std::unexpected(std::move(corpo.error()));
    }
    return decodificar_corpo<InfoUpdate>(*corpo, ler_info_update);
}

std::expected<InfoUpdate, ErroApi>
buscar_versao_estavel(const ClienteSite& cliente, std::string_view slug,
                      const std::optional<std::string>& instalada) {
    // The `{}` is an absent channel, which `canal_e_beta` answers with false, so this takes the
    // stable path.
    return info_da_resposta(cliente.enviar(pedido_versao_assinada(cliente, slug, instalada, {})));
}

std::expected<InfoUpdate, ErroApi>
buscar_versao_assinada(const ClienteSite& cliente, std::string_view slug,
                       const std::optional<std::string>& instalada,
                       const std::optional<std::string>& canal) {
    return info_da_resposta(
        cliente.enviar(pedido_versao_assinada(cliente, slug, instalada, canal)));
}

} // namespace vantorell
