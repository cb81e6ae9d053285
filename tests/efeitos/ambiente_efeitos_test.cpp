/*
 * Installs and removes effects through the surroundings the application builds for itself, with
 * the fake site serving the packages. The first test follows one effect from download to installed
 * files and then has its removal refused while a host is open. The second stops at the download,
 * before the launcher is asked for anything.
 */
#include "apoio/casca_gravadora.hpp"
#include "cenario_efeitos.hpp"
#include "efeitos/ambiente_efeitos.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace teste;

// The application's own surroundings: the real download from an allowed host, the hosts
// guard over a process list, progress through the shell, the helper on the blocking pool.
TEST(AmbienteEfeitos, ComODownloadEOGuardaReais) {
    CenarioEfeitos c;
    c.efeito("brilho", "Brilho", {"Foo.aex"}, "1.0");
    CascaGravadora casca;
    std::vector<std::string> abertos;
    // The process list is captured by reference, so filling `abertos` later changes what the guard
    // sees without building the surroundings again.
    const auto a = ambiente_efeitos_do_app(
        c.configuracao, [&] { return abertos; }, [&] { return static_cast<Casca*>(&casca); },
        c.bloqueantes, c.ajudante_real());

    auto r = instalar_efeitos(*c.estado.estado, a, {"brilho"});
    ASSERT_TRUE(r.has_value()) << r.error().mensagem;
    EXPECT_EQ(*r, (std::vector<ResultadoEfeito>{{"brilho", "1.0", std::nullopt}}));
    EXPECT_EQ(ler_arquivo(c.disco.efeito("Brilho") / "versao.txt"), "1.0");
    std::vector<std::string> fases;
    for (const EventoEmitido& e : casca.eventos()) {
        EXPECT_EQ(e.nome, "progresso");
        fases.push_back(e.payload.at("fase"));
    }
    // Only a lower bound and the two ends are checked, which leaves room for a varying number of
    // progress events in between.
    ASSERT_GE(fases.size(), 5u);
    EXPECT_EQ(fases.front(), "conferindo");
    EXPECT_EQ(fases.back(), "pronto");
    EXPECT_EQ(casca.eventos().back().texto,
              R"({"slug":"brilho","fase":"pronto","recebidos":0,"total":null})");
    // The downloaded package must not stay in the cache once the effect is installed.
    EXPECT_FALSE(fs::exists(
        pacote_do_efeito(c.home.caminho() / "Library/Caches/Vantorell/App", "brilho", "1.0")));

    abertos = {"Adobe Premiere Pro 2025"};
    const auto d = desinstalar_efeito(*c.estado.estado, a, "brilho");
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().codigo, "host_aberto");
    // The refusal has to come before anything is deleted, so the installed bundle is still there.
    EXPECT_TRUE(fs::exists(c.disco.efeito("Brilho") / "Foo.plugin"));
}

// A package address outside the allowed hosts is the download's own refusal, on its row.
TEST(AmbienteEfeitos, EnderecoForaDosHostsPermitidos) {
    CenarioEfeitos c;
    c.efeito("brilho", "Brilho", {"Foo.aex"}, "1.0");
    // Registered after the scenario's own route for the same path, since this answer has to take
    // its place.
    c.site.rota("POST", "/api/v1/updates/download",
                RespostaFalsa::json(R"({"url":"https://site.test/pacotes/brilho.zip"})"));
    CascaGravadora casca;
    // Scripted to report success, so the empty `recebidos` below is what proves that the launcher
    // was not reached.
    auto elevador = std::make_shared<ElevadorRoteirizado>(SaidaElevada{"0\n", false});
    const auto a = ambiente_efeitos_do_app(
        c.configuracao, [] { return std::vector<std::string>{}; }, [] { return nullptr; },
        c.bloqueantes, elevador);
    const auto r = instalar_efeitos(*c.estado.estado, a, {"brilho"});
    // The call as a whole succeeds; the refusal belongs to the effect's row, not to the batch.
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_TRUE((*r)[0].erro.has_value());
    EXPECT_TRUE(elevador->recebidos.empty());
}

} // namespace
} // namespace vantorell
