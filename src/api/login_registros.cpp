/*
 * Reads the site's sign-in answers from JSON and writes the answers for the page as ordered JSON.
 * A start answer becomes a PedidoLogin; its verifyPath can be tested by
 * caminho_de_verificacao_valido and joined to the site address by endereco_de_login, and
 * montar_login_iniciado then combines that address with bounded times.
 */
#include "api/login_registros.hpp"

#include <algorithm>

namespace vantorell {
namespace {

constexpr std::string_view kPrefixoVerificacao = "/app/autorizar?c=";

} // namespace

Campo<PedidoLogin> ler_pedido_login(const nlohmann::json& valor) {
    LeituraRegistro r(valor);
    PedidoLogin pedido;
    r.ler(pedido.requestId, texto_exigido(valor, "requestId"));
    r.ler(pedido.pollSecret, texto_exigido(valor, "pollSecret"));
    r.ler(pedido.userCode, texto_exigido(valor, "userCode"));
    r.ler(pedido.verifyPath, texto_exigido(valor, "verifyPath"));
    r.ler(pedido.expiresIn, inteiro_exigido<std::uint64_t>(valor, "expiresIn"));
    r.ler(pedido.interval, inteiro_exigido<std::uint64_t>(valor, "interval"));
    return r.concluir(std::move(pedido));
}

Campo<Aprovado> ler_aprovado(const nlohmann::json& valor) {
    LeituraRegistro r(valor);
    Aprovado aprovado;
    r.ler(aprovado.email, texto_opcional(valor, "email"));
    return r.concluir(std::move(aprovado));
}

nlohmann::ordered_json para_json(const LoginIniciado& login) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["codigo"] = login.codigo;
    json["url"] = login.url;
    json["intervalo"] = login.intervalo;
    json["expiraEm"] = login.expiraEm;
    return json;
}

// The "email" key is written for an approval alone, even when the text is empty; the other two
// states carry just "estado".
nlohmann::ordered_json para_json(const RespostaConsulta& resposta) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    switch (resposta.estado) {
    case RespostaConsulta::Estado::pendente:
        json["estado"] = "pendente";
        break;
    case RespostaConsulta::Estado::aprovado:
        json["estado"] = "aprovado";
        json["email"] = resposta.email;
        break;
    case RespostaConsulta::Estado::expirado:
        json["estado"] = "expirado";
        break;
    }
    return json;
}

// The language code is not part of the tested path, because endereco_de_login puts it in front
// afterwards.
bool caminho_de_verificacao_valido(std::string_view verify_path) {
    return verify_path.starts_with(kPrefixoVerificacao);
}

std::string endereco_de_login(std::string_view endereco_do_site, std::string_view codigo_idioma,
                              std::string_view verify_path) {
    std::string url;
    // The 1 counts the added "/"; no second separator is needed because an accepted verify path
    // brings its own.
    url.reserve(endereco_do_site.size() + 1 + codigo_idioma.size() + verify_path.size());
    url.append(endereco_do_site).append("/").append(codigo_idioma).append(verify_path);
    return url;
}

// With interval 0 and expiresIn 3600 the page gets 2 and 900; an interval of 30 becomes 10. A
// short lifetime has no lower bound, so 0 stays 0.
LoginIniciado montar_login_iniciado(const PedidoLogin& pedido, std::string url) {
    return LoginIniciado{
        .codigo = pedido.userCode,
        .url = std::move(url),
        .intervalo = std::clamp<std::uint64_t>(pedido.interval, 2, 10),
        .expiraEm = std::min<std::uint64_t>(pedido.expiresIn, 900),
    };
}

} // namespace vantorell
