/*
 * Saves, loads and forgets the signed-in session. The cookies go as text into the Keychain, while
 * a small marker file with fixed content records that a session exists; loading needs both. Saving
 * takes a snapshot and then writes it under the gravacao lock, and a generation count that each
 * sign-out raises stops a snapshot taken earlier from bringing the session back.
 */
#include "api/sessao.hpp"

#include "api/texto_sessao.hpp"
#include "comum/arquivos.hpp"
#include "comum/gravacao_atomica.hpp"
#include "local/pastas.hpp"

#include <system_error>

namespace vantorell {

ChaveCofre montar_consulta_da_sessao() {
    return ChaveCofre{"com.vantorell.app.sessao", "vantorell-app"};
}

std::filesystem::path caminho_arquivo_sessao() {
    if (auto suporte = pasta_application_support()) {
        return *suporte / "Vantorell" / "App" / "sessao.bin";
    }
    return pasta_do_app_sem_home() / "sessao.bin";
}

std::expected<RetratoSessao, std::string> retratar_sessao(ArmazemSessao& armazem) {
    // Read before the copy: a copy taken before a sign-out's emptying then always carries
    // an older count than the one that sign-out leaves.
    const std::uint64_t geracao = armazem.geracao.load();
    auto texto = escrever_texto_sessao(armazem.cookies.listar());
    if (!texto) {
        return std::unexpected("serializar sessao: " + texto.error());
    }
    return RetratoSessao{std::move(*texto), geracao};
}

std::expected<void, std::string> gravar_retrato(ArmazemSessao& armazem,
                                                const RetratoSessao& retrato) {
    // A sign-out takes the same lock, so it either waits and then deletes what was written here,
    // or runs first and changes the count. A snapshot from count 4 is refused once the count is 5.
    const std::lock_guard trava(armazem.gravacao);
    if (armazem.geracao.load() != retrato.geracao) {
        return std::unexpected(std::string("sessao encerrada antes de ser guardada"));
    }
    if (auto r = armazem.cofre.guardar(montar_consulta_da_sessao(), retrato.texto); !r) {
        return std::unexpected("Chaveiro recusou guardar a sessao: " + r.error().descricao);
    }
    // The marker comes after the Keychain entry, so a first save that the Keychain refuses leaves
    // no marker behind.
    std::error_code ec;
    std::filesystem::create_directories(armazem.arquivo_sessao.parent_path(), ec);
    if (ec) {
        return std::unexpected("criar pasta do app: " + ec.message());
    }
    if (auto r = gravar_atomico(armazem.arquivo_sessao, kConteudoMarcadorSessao); !r) {
        return std::unexpected("gravar sessao: " + r.error());
    }
    return {};
}

std::expected<void, std::string> tentar_guardar_sessao(ArmazemSessao& armazem) {
    auto retrato = retratar_sessao(armazem);
    if (!retrato) {
        return std::unexpected(retrato.error());
    }
    return gravar_retrato(armazem, *retrato);
}

// The result is dropped on purpose: callers go on whether or not the session was saved.
void guardar_sessao(ArmazemSessao& armazem) {
    (void)tentar_guardar_sessao(armazem);
}

std::uint64_t geracao_da_sessao(const ArmazemSessao& armazem) {
    return armazem.geracao.load();
}

// Takes the count read before a request, so cookies are not saved if a sign-out happened while it
// was under way. gravar_retrato compares again under the lock, covering a sign-out after the
// snapshot.
void guardar_sessao_desde(ArmazemSessao& armazem, std::uint64_t geracao_antes_do_pedido) {
    auto retrato = retratar_sessao(armazem);
    if (!retrato || retrato->geracao != geracao_antes_do_pedido) {
        return;
    }
    (void)gravar_retrato(armazem, *retrato);
}

std::expected<std::vector<CookieGuardado>, std::string>
tentar_ler_sessao(const std::filesystem::path& arquivo_sessao, Cofre& cofre,
                  std::int64_t agora_em_ms) {
    // The marker is checked first, so without a valid one the Keychain is not asked at all.
    const auto marcador = ler_arquivo_limitado(arquivo_sessao, kLimiteArquivoDeEstado);
    if (!marcador) {
        // A marker that is not a small regular file is damaged, like one with other content.
        return std::unexpected(std::string(marcador.error() == FalhaLeitura::ausente
                                               ? "sem sessao"
                                               : "sessao em formato desconhecido"));
    }
    if (*marcador != kConteudoMarcadorSessao) {
        return std::unexpected(std::string("sessao em formato desconhecido"));
    }
    auto dados = cofre.ler(montar_consulta_da_sessao());
    if (!dados) {
        return std::unexpected("sessao ausente no Chaveiro: " + dados.error().descricao);
    }
    auto cookies = ler_texto_sessao(*dados);
    if (!cookies) {
        return std::unexpected(cookies.error());
    }
    // Whole seconds, rounded down: an expiry within the current second has passed.
    const std::int64_t agora_s = agora_em_ms / 1000 - (agora_em_ms % 1000 < 0 ? 1 : 0);
    // At 10,500 ms the current second is 10: a cookie expiring at 10 is dropped and one expiring
    // at 11 stays. Cookies without an expiry are kept if the jar would accept them.
    std::erase_if(*cookies, [agora_s](const CookieGuardado& c) {
        return (c.expira_em && *c.expira_em <= agora_s) || !cookie_aceito_na_jarra(c);
    });
    return cookies;
}

std::vector<CookieGuardado> ler_sessao(const std::filesystem::path& arquivo_sessao, Cofre& cofre,
                                       std::int64_t agora_em_ms) {
    auto cookies = tentar_ler_sessao(arquivo_sessao, cofre, agora_em_ms);
    if (!cookies) {
        return {};
    }
    return std::move(*cookies);
}

// When nothing usable is stored, ler_sessao gives an empty list, and that is what the jar is asked
// to take.
void carregar_sessao(ArmazemSessao& armazem, std::int64_t agora_em_ms) {
    (void)armazem.cookies.substituir(
        ler_sessao(armazem.arquivo_sessao, armazem.cofre, agora_em_ms));
}

// Both deletions happen under the lock and their failures are not reported; the jar is already
// empty by then.
void esquecer_sessao(ArmazemSessao& armazem) {
    const std::lock_guard trava(armazem.gravacao);
    // Emptied before the count moves on, so no save can pair the old cookies with the new
    // count (retratar_sessao reads the count before copying).
    armazem.cookies.esvaziar();
    armazem.geracao.fetch_add(1);
    apagar_arquivo(armazem.arquivo_sessao);
    (void)armazem.cofre.apagar(montar_consulta_da_sessao());
}

} // namespace vantorell
