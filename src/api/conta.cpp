/*
 * Reads the signed-in account in steps that also work apart: build the request, send it, then turn
 * the result into a value. A 401 is handled at both ends, since the request's callback leaves its
 * body unread and the reader must therefore settle it by status alone. The outer `expected`
 * carries failures, while an empty inner optional means nobody is signed in.
 */
#include "api/conta.hpp"

#include "api/requisicao.hpp"

namespace vantorell {

std::optional<std::string> canal_do_produto(const Conta& conta, std::string_view slug) {
    // The map's `std::less<>` lets `find` take the view directly, without building a string.
    const auto it = conta.canais.find(slug);
    if (it == conta.canais.end()) {
        return std::nullopt;
    }
    return it->second;
}

namespace {

// "canais": absent, none; present, a map whose values are texts or null (left out).
Campo<std::map<std::string, std::string, std::less<>>> canais_da_conta(const nlohmann::json& v) {
    std::map<std::string, std::string, std::less<>> canais;
    const nlohmann::json* membro_canais = membro(v, "canais");
    if (membro_canais == nullptr) {
        return canais;
    }
    if (!membro_canais->is_object()) {
        return std::unexpected(ErroJson{"invalid type for `canais`, expected a map"});
    }
    for (const auto& [slug, canal] : membro_canais->items()) {
        // With {"a": "beta", "b": null} just "a" is stored, so looking up "b" gives none, the same
        // as for a slug the answer never listed.
        if (canal.is_null()) {
            continue;
        }
        if (!canal.is_string()) {
            return std::unexpected(
                ErroJson{"invalid type for `canais." + slug + "`, expected a string"});
        }
        canais.emplace(slug, canal.get<std::string>());
    }
    return canais;
}

} // namespace

Campo<Conta> decodificar_conta(const nlohmann::json& v) {
    LeituraRegistro r(v);
    Conta conta;
    r.ler(conta.email, texto_opcional(v, "email"));
    r.ler(conta.canais, canais_da_conta(v));
    return r.concluir(std::move(conta));
}

PedidoHttp pedido_conta(const ClienteSite& cliente) {
    PedidoJson pedido;
    pedido.caminho = "/api/account/overview";
    PedidoHttp http = pedido_http(cliente, pedido);
    // 401 is decided on the head alone.
    http.ler_corpo = [](const CabecaHttp& cabeca) {
        return cabeca.status != 401;
    };
    return http;
}

std::expected<std::optional<Conta>, ErroApi> conta_da_resposta(ResultadoHttp resultado) {
    // Tested before the success path, which needs a body that was not read here. A transfer
    // failure recorded beside a 401 head is ignored too.
    if (resultado.cabeca && resultado.cabeca->status == 401) {
        return std::optional<Conta>{};
    }
    auto corpo = corpo_de_sucesso(std::move(resultado));
    if (!corpo) {
        return std::unexpected(std::move(corpo.error()));
    }
    auto conta = decodificar_corpo<Conta>(*corpo, decodificar_conta);
    if (!conta) {
        return std::unexpected(std::move(conta.error()));
    }
    return std::optional<Conta>{std::move(*conta)};
}

std::expected<std::optional<Conta>, ErroApi> buscar_conta(const ClienteSite& cliente) {
    return conta_da_resposta(cliente.enviar(pedido_conta(cliente)));
}

} // namespace vantorell
