/*
 * Builds HTTP requests from JSON requests and sorts the outcome into a body or an ErroApi.
 * pedido_http prepares what is sent; corpo_de_sucesso judges what came back and hands unexpected
 * statuses to erro_de_resposta.
 */
#include "api/requisicao.hpp"

#include "comum/json_escrita.hpp"

namespace vantorell {

std::string endereco_no_site(const ClienteSite& cliente, std::string_view caminho,
                             std::span<const ParConsulta> consulta) {
    std::string endereco = cliente.endereco_do_site();
    endereco += caminho;
    if (!consulta.empty()) {
        endereco += '?';
        endereco += codificar_consulta(consulta);
    }
    return endereco;
}

PedidoHttp pedido_http(const ClienteSite& cliente, const PedidoJson& pedido) {
    PedidoHttp http;
    http.metodo = pedido.metodo;
    http.endereco = endereco_no_site(cliente, pedido.caminho, pedido.consulta);
    http.limite_pedido = pedido.limite_pedido;
    // The content type is added only along with a body.
    if (pedido.corpo) {
        http.corpo = escrever_json(*pedido.corpo);
        http.cabecalhos.emplace_back("Content-Type: application/json");
    }
    return http;
}

ErroApi erro_de_resposta(const ResultadoHttp& resultado) {
    // Status 0 stands for an answer without a head.
    const std::uint16_t status = resultado.cabeca ? resultado.cabeca->status : 0;
    // After a broken transfer the partial body is withheld from the error.
    if (resultado.falha) {
        return erro_de_resposta(status, std::nullopt);
    }
    return erro_de_resposta(status, std::string_view(resultado.corpo));
}

std::expected<std::string, ErroApi> corpo_de_sucesso(ResultadoHttp resultado) {
    if (!resultado.cabeca) {
        return std::unexpected(
            erro_de_rede(resultado.falha ? resultado.falha->descricao : "no answer"));
    }
    // The status is judged before the transfer: a 404 with a broken body remains a status error,
    // while a 200 cut short becomes a network error.
    const std::uint16_t status = resultado.cabeca->status;
    if (status < 200 || status > 299) {
        return std::unexpected(erro_de_resposta(resultado));
    }
    if (resultado.falha) {
        return std::unexpected(erro_de_rede(resultado.falha->descricao));
    }
    return std::move(resultado.corpo);
}

} // namespace vantorell
