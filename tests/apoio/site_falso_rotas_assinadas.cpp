#include "apoio/site_falso_rotas_assinadas.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace vantorell::teste {

// Aborts on an empty list, because the index below is capped at size() - 1, which would wrap round
// to a huge number.
Manipulador em_sequencia(std::vector<RespostaFalsa> respostas) {
    if (respostas.empty()) {
        std::abort();
    }
    struct Roteiro {
        std::mutex mutex;
        std::vector<RespostaFalsa> respostas;
        std::size_t proxima = 0;
    };
    // Shared rather than held by value: std::function needs a copyable callable and a mutex cannot
    // be copied. Copies of the handler therefore also advance one common position.
    auto roteiro = std::make_shared<Roteiro>();
    roteiro->respostas = std::move(respostas);
    return [roteiro](const PedidoRecebido&) {
        const std::lock_guard trava(roteiro->mutex);
        // The counter keeps growing while the index stops at the last answer: with two answers,
        // four requests get 0, 1, 1, 1.
        const std::size_t i = std::min(roteiro->proxima, roteiro->respostas.size() - 1);
        ++roteiro->proxima;
        return roteiro->respostas[i];
    };
}

RespostaFalsa inicio_de_login(const std::string& request_id, const std::string& poll_secret,
                              const std::string& user_code, const std::string& verify_path,
                              std::uint64_t expires_in, std::uint64_t interval) {
    nlohmann::ordered_json corpo = {
        {"requestId", request_id},   {"pollSecret", poll_secret}, {"userCode", user_code},
        {"verifyPath", verify_path}, {"expiresIn", expires_in},   {"interval", interval},
    };
    return RespostaFalsa::json(corpo.dump());
}

RespostaFalsa consulta_pendente() {
    return RespostaFalsa::json("not json: must not be read", 202);
}

RespostaFalsa consulta_expirada() {
    return RespostaFalsa::json("not json: must not be read", 410);
}

RespostaFalsa consulta_aprovada(std::optional<std::string> email, const std::string& cookie) {
    nlohmann::ordered_json corpo = nlohmann::ordered_json::object();
    // Without an address the key is left out, not set to null, and the body is "{}".
    if (email) {
        corpo["email"] = *email;
    }
    return RespostaFalsa::json(corpo.dump()).com("Set-Cookie", cookie + "; Path=/; Secure");
}

void rotas_de_login(SiteFalso& site, std::vector<RespostaFalsa> inicios,
                    std::vector<RespostaFalsa> consultas) {
    site.rota("POST", "/api/app/auth/start", em_sequencia(std::move(inicios)));
    site.rota("POST", "/api/app/auth/poll", em_sequencia(std::move(consultas)));
}

nlohmann::ordered_json claims_de_teste(const std::string& produto, const std::string& versao,
                                       std::int64_t assinado_em) {
    // The version and the signing time each appear twice, at the top and in the change entry, and
    // both places take the same argument. The extra braces around that entry make "changes" an
    // array holding one object.
    return {
        {"product", produto},
        {"channel", "stable"},
        {"version", versao},
        {"signedAt", assinado_em},
        {"sha256", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
        {"sizeBytes", 4096},
        {"changes",
         {{{"version", versao},
           {"channel", "stable"},
           {"publishedAt", assinado_em},
           {"notes", "Correções."}}}},
    };
}

RespostaFalsa versao_assinada(const nlohmann::ordered_json& claims,
                              std::optional<std::string> latest, const ChaveTeste& chave) {
    // The claims are turned into text once, here, and ordered_json keeps their keys in insertion
    // order. The answer carries the text and signature returned by this call, so changing `claims`
    // afterwards has no effect on it.
    const ManifestoAssinado m = assinar_manifesto(claims.dump(), chave);
    nlohmann::ordered_json corpo = nlohmann::ordered_json::object();
    if (latest) {
        corpo["latest"] = *latest;
    }
    corpo["manifest"] = m.manifest;
    corpo["manifestSignature"] = m.manifestSignature;
    return RespostaFalsa::json(corpo.dump());
}

void rota_versao_estavel(SiteFalso& site, RespostaFalsa resposta) {
    site.rota("GET", "/api/v1/updates", std::move(resposta));
}

void rota_versao_beta(SiteFalso& site, RespostaFalsa resposta) {
    site.rota("GET", "/api/app/atualizacao-beta", std::move(resposta));
}

Configuracao configuracao_com_chave(const SiteFalso& site) {
    Configuracao c = site.configuracao();
    c.chave_publica_manifesto = chave_do_site().pem_publico();
    return c;
}

Configuracao configuracao_com_chave(const SiteH2& site) {
    Configuracao c = site.configuracao();
    c.chave_publica_manifesto = chave_do_site().pem_publico();
    return c;
}

} // namespace vantorell::teste
