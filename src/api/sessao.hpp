#pragma once
// The sign-in session kept across restarts: the whole cookie jar as one text in the secret
// store, and a marker file "sessao.bin" telling the next start that the store holds one.
//
// `ArmazemSessao` holds what the save, the load and the sign-out share; the application's
// state owns one (next to the jar and the store it points at) and hands it to them.
// Every failure here is swallowed: the texts of the failures are built only for tests.

#include "api/jarra_cookies.hpp"
#include "plataforma/cofre.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantorell {

inline constexpr std::string_view kConteudoMarcadorSessao = "vantorell-keychain-v1";

class ClienteSite;

// The jar and the store are borrowed: they must outlive the armazem.
struct ArmazemSessao {
    ArmazemSessao(JarraCookies& jarra, Cofre& cofre_da_sessao, std::filesystem::path arquivo)
        : cookies(jarra), cofre(cofre_da_sessao), arquivo_sessao(std::move(arquivo)) {}
    ArmazemSessao(const ArmazemSessao&) = delete;
    ArmazemSessao& operator=(const ArmazemSessao&) = delete;

    JarraCookies& cookies;
    Cofre& cofre;
    std::filesystem::path arquivo_sessao;

    // Held by a save across the store call and the marker write, and by the sign-out's
    // clean-up, so a sign-out is never followed by the marker of a save it overlapped.
    std::mutex gravacao;
    // Sign-outs done so far. A save whose copy of the jar was taken before the last one is
    // dropped. Bumped under `gravacao`, after the jar is emptied.
    std::atomic<std::uint64_t> geracao{0};
};

// The item that holds the session: service "com.vantorell.app.sessao", account "vantorell-app".
[[nodiscard]] ChaveCofre montar_consulta_da_sessao();

// HOME/Library/Application Support/Vantorell/App/sessao.bin; the temporary folder takes the
// place of HOME/Library/Application Support when HOME is unset (`pasta_application_support`).
[[nodiscard]] std::filesystem::path caminho_arquivo_sessao();

// The jar's copy taken by a save, and the sign-out count it was taken under.
struct RetratoSessao {
    std::string texto;
    std::uint64_t geracao = 0;
};

// Save, in two steps so the overlap with a sign-out can be driven by a test:
// copy the jar (under the jar's own lock only) and write the text...
[[nodiscard]] std::expected<RetratoSessao, std::string> retratar_sessao(ArmazemSessao& armazem);
// ...then put it in the store and, only once the store took it, write the marker.
[[nodiscard]] std::expected<void, std::string> gravar_retrato(ArmazemSessao& armazem,
                                                              const RetratoSessao& retrato);
// Both steps; the error names the step that stopped it.
[[nodiscard]] std::expected<void, std::string> tentar_guardar_sessao(ArmazemSessao& armazem);
// Best-effort save: never fails towards its caller.
void guardar_sessao(ArmazemSessao& armazem);

// The sign-out count, read by a caller before the site request whose answer it will save.
[[nodiscard]] std::uint64_t geracao_da_sessao(const ArmazemSessao& armazem);
// Best-effort save of the jar as it stands after that request; dropped when a sign-out came
// since `geracao_antes_do_pedido`, since the answer then belongs to the ended session.
void guardar_sessao_desde(ArmazemSessao& armazem, std::uint64_t geracao_antes_do_pedido);

// Load: marker, store, text; then cookies expired at or before `agora_em_ms` (milliseconds
// since the Unix epoch) and cookies the jar would refuse (control characters, no domain,
// no path: `cookie_aceito_na_jarra`) are left out.
[[nodiscard]] std::expected<std::vector<CookieGuardado>, std::string>
tentar_ler_sessao(const std::filesystem::path& arquivo_sessao, Cofre& cofre,
                  std::int64_t agora_em_ms);
// Never fails: any problem gives no cookies.
[[nodiscard]] std::vector<CookieGuardado> ler_sessao(const std::filesystem::path& arquivo_sessao,
                                                     Cofre& cofre, std::int64_t agora_em_ms);
// Fills the armazem's jar with the stored session (an empty jar on any problem). Run once at
// start-up, before any request uses the jar.
void carregar_sessao(ArmazemSessao& armazem, std::int64_t agora_em_ms);

// The local half of the sign-out: empty the jar, remove the marker, delete the item.
// Failures are ignored; afterwards the marker is absent.
void esquecer_sessao(ArmazemSessao& armazem);

// The command `sair`: tells the site (POST to the base address + "/api/auth/logout" through
// `cliente`, with the jar's cookies, no body and no content type; whatever comes back, or
// nothing, is ignored and no body is read), then `esquecer_sessao`. Always answers null.
[[nodiscard]] nlohmann::json sair(ArmazemSessao& armazem, const ClienteSite& cliente);

} // namespace vantorell
