#pragma once
// The road of a JSON request to the site: address, send once, 2xx check, whole body, strict
// decoding into one record. Every failure becomes an `ErroApi`.

#include "api/cliente_site.hpp"
#include "api/consulta_formulario.hpp"
#include "api/erro_api.hpp"
#include "comum/json_campos.hpp"

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

struct PedidoJson {
    std::string metodo = "GET";
    // Begins with "/"; appended to the site's address as it is.
    std::string caminho;
    // Form-encoded after "?" in this order, when there are any.
    std::vector<ParConsulta> consulta;
    // Sent compact, with the content type "application/json".
    std::optional<nlohmann::ordered_json> corpo;
    std::optional<std::chrono::milliseconds> limite_pedido;
};

// The site's address followed by the path (and the encoded query, if any).
[[nodiscard]] std::string endereco_no_site(const ClienteSite& cliente, std::string_view caminho,
                                           std::span<const ParConsulta> consulta = {});
[[nodiscard]] PedidoHttp pedido_http(const ClienteSite& cliente, const PedidoJson& pedido);

// An answer with an unexpected status, its body read when the transfer finished.
[[nodiscard]] ErroApi erro_de_resposta(const ResultadoHttp& resultado);
// The whole body of a 2xx answer, or the failure: no head (or a broken body) gives
// `erro_de_rede`, another status `erro_de_resposta`.
[[nodiscard]] std::expected<std::string, ErroApi> corpo_de_sucesso(ResultadoHttp resultado);

template <class T> using DecodificadorJson = Campo<T> (*)(const nlohmann::json&);

// One JSON value of the record, strictly; any failure is `erro_de_rede` with the
// description "error decoding response body".
template <class T>
[[nodiscard]] std::expected<T, ErroApi> decodificar_corpo(std::string_view corpo,
                                                          DecodificadorJson<T> decodificar) {
    const auto valor = ler_json_estrito(corpo);
    if (!valor) {
        return std::unexpected(erro_de_rede(descricao_corpo_indecodificavel));
    }
    auto registro = decodificar(*valor);
    if (!registro) {
        return std::unexpected(erro_de_rede(descricao_corpo_indecodificavel));
    }
    return std::move(*registro);
}

template <class T>
[[nodiscard]] std::expected<T, ErroApi>
pedir_json(const ClienteSite& cliente, const PedidoJson& pedido, DecodificadorJson<T> decodificar) {
    auto corpo = corpo_de_sucesso(cliente.enviar(pedido_http(cliente, pedido)));
    if (!corpo) {
        return std::unexpected(std::move(corpo.error()));
    }
    return decodificar_corpo<T>(*corpo, decodificar);
}

} // namespace vantorell
