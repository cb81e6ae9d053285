/*
 * Turns failed requests into `ErroApi` values. A transport failure gets the network code and
 * status 0, while an answer keeps its own status plus whatever code its body yields. The variants
 * without a language argument look up the current one and forward to the others.
 */
#include "api/erro_api.hpp"

#include "lib/mensagens.hpp"

namespace vantorell {

Campo<ErroSite> decodificar_erro_site(const nlohmann::json& valor) {
    LeituraRegistro r(valor);
    ErroSite erro;
    r.ler(erro.error, texto_opcional(valor, "error"));
    r.ler(erro.code, texto_opcional(valor, "code"));
    return r.concluir(std::move(erro));
}

std::optional<ErroSite> ler_erro_site(std::string_view corpo) {
    const auto valor = ler_json_estrito(corpo);
    if (!valor) {
        return std::nullopt;
    }
    // Bad JSON and bad members both end as none, so an unusable error body costs the caller the
    // site's text and code but not the status.
    auto erro = decodificar_erro_site(*valor);
    if (!erro) {
        return std::nullopt;
    }
    return std::move(*erro);
}

ErroApi erro_de_rede_em(Idioma idioma, std::string_view descricao) {
    return ErroApi{
        traduzir_preencher_em(idioma, "Sem conexão com o site ({e}).", {{"e", descricao}}),
        std::string(codigo_rede), 0};
}

ErroApi erro_de_rede(std::string_view descricao) {
    return erro_de_rede_em(idioma_atual(), descricao);
}

ErroApi erro_de_resposta_em(Idioma idioma, std::uint16_t status,
                            std::optional<std::string_view> corpo) {
    const std::optional<ErroSite> site = corpo ? ler_erro_site(*corpo) : std::nullopt;
    ErroApi erro;
    erro.status = status;
    // The code is kept in every language, unlike the text: a 404 with both members, read in
    // another language, keeps its code but gets the generic message with 404 filled in.
    if (site) {
        erro.codigo = site->code;
    }
    // The site writes its texts in Portuguese only.
    if (site && site->error && idioma == Idioma::pt) {
        erro.mensagem = *site->error;
    } else {
        erro.mensagem = traduzir_preencher_em(idioma, "O site respondeu {status}.",
                                              {{"status", static_cast<unsigned>(status)}});
    }
    return erro;
}

ErroApi erro_de_resposta(std::uint16_t status, std::optional<std::string_view> corpo) {
    return erro_de_resposta_em(idioma_atual(), status, corpo);
}

} // namespace vantorell
