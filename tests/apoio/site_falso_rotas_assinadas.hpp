#pragma once
// Scripted routes of the fake site for the browser sign-in and the signed version lookups,
// built on the fake site's public route API. Manifests are signed at test time.

#include "apoio/chaves_teste.hpp"
#include "apoio/site_falso.hpp"
#include "apoio/site_h2.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::teste {

// Answers the scripted answers one per request, in order; the last one repeats.
[[nodiscard]] Manipulador em_sequencia(std::vector<RespostaFalsa> respostas);

// A `PedidoLogin` answer of the start request.
[[nodiscard]] RespostaFalsa inicio_de_login(const std::string& request_id,
                                            const std::string& poll_secret,
                                            const std::string& user_code,
                                            const std::string& verify_path = "/app/autorizar?c=abc",
                                            std::uint64_t expires_in = 600,
                                            std::uint64_t interval = 5);
// Poll answers: 202 and 410 (their bodies are never read, so they carry a decoy), and 200 with
// an `Aprovado` body that also sets a session cookie.
[[nodiscard]] RespostaFalsa consulta_pendente();
[[nodiscard]] RespostaFalsa consulta_expirada();
[[nodiscard]] RespostaFalsa consulta_aprovada(std::optional<std::string> email,
                                              const std::string& cookie = "sessao=aprovada");

// Routes POST start and POST poll, each answering its sequence.
void rotas_de_login(SiteFalso& site, std::vector<RespostaFalsa> inicios,
                    std::vector<RespostaFalsa> consultas);

// A valid claims record for `produto` at `versao`, signed at `assinado_em`, one change entry.
[[nodiscard]] nlohmann::ordered_json
claims_de_teste(const std::string& produto, const std::string& versao, std::int64_t assinado_em);
// An `InfoUpdate` answer carrying `claims` signed with `chave`, and `latest` when given.
[[nodiscard]] RespostaFalsa versao_assinada(const nlohmann::ordered_json& claims,
                                            std::optional<std::string> latest = std::nullopt,
                                            const ChaveTeste& chave = chave_do_site());

// GET routes of the stable and the beta lookup.
void rota_versao_estavel(SiteFalso& site, RespostaFalsa resposta);
void rota_versao_beta(SiteFalso& site, RespostaFalsa resposta);

// The fake site's settings with the test manifest key in place.
[[nodiscard]] Configuracao configuracao_com_chave(const SiteFalso& site);
[[nodiscard]] Configuracao configuracao_com_chave(const SiteH2& site);

} // namespace vantorell::teste
