#include "apoio/casca_gravadora.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/pid_proprio.hpp"
#include "apoio/processo_substituto.hpp"
#include "local/hosts.hpp"
#include "local/progresso.hpp"
#include "plataforma/processos_fixos.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace vantorell {
namespace {

using namespace std::chrono_literals;
using Linhas = std::vector<std::string>;

TEST(HostsAbertos, QuaisLinhasSaoHosts) {
    struct Caso {
        const char* titulo;
        Linhas linhas;
        Linhas hosts;
    };
    const std::string pr = "/Applications/Adobe Premiere Pro 2025/Adobe Premiere Pro 2025.app/"
                           "Contents/MacOS/Adobe Premiere Pro 2025";
    const std::string ae = "/Applications/Adobe After Effects 2024/Adobe After Effects 2024.app/"
                           "Contents/MacOS/After Effects";
    // Names are taken after the last slash, so a line ending in "/" has an empty name and matches
    // nothing. The match is on the start of the name and is case-sensitive: "Adobe After Effects
    // 2024" is not a host, because only "After Effects" is accepted at the front. The "\xC2\xA0"
    // literal is split before "After", since a hex escape would otherwise swallow the letters "Af"
    // as more digits.
    const std::vector<Caso> casos = {
        {"caminho completo", {"/sbin/launchd", pr, "/usr/bin/ssh"}, {"Adobe Premiere Pro 2025"}},
        {"ultimo componente", {ae}, {"After Effects"}},
        {"nome curto", {"Adobe Premiere Pro"}, {"Adobe Premiere Pro"}},
        {"duas vezes uma so",
         {ae, pr, ae, "After Effects"},
         {"After Effects", "Adobe Premiere Pro 2025"}},
        {"ordem da listagem", {pr, ae}, {"Adobe Premiere Pro 2025", "After Effects"}},
        {"minusculas nao contam",
         {"/x/adobe premiere pro 2025", "after effects", "AFTER EFFECTS"},
         {}},
        {"o prefixo e do nome, nao do caminho",
         {"/Applications/Adobe Premiere Pro 2025/helper"},
         {}},
        {"nome que so contem as palavras",
         {"/x/My Adobe Premiere Pro", "Adobe After Effects 2024"},
         {}},
        {"barra no fim", {"/x/Adobe Premiere Pro 2025/"}, {}},
        {"retorno de carro e espacos",
         {"  Adobe Premiere Pro 2025 \r", "/x/\xC2\xA0"
                                          "After Effects\xE3\x80\x80"},
         {"Adobe Premiere Pro 2025", "After Effects"}},
        {"bytes invalidos substituidos", {"/x/After Effects \xFF"}, {"After Effects \xEF\xBF\xBD"}},
        {"vazia", {"", "\r", "/"}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.titulo);
        EXPECT_EQ(hosts_nas_linhas(c.linhas), c.hosts);
        ProcessosFixos processos(c.linhas);
        EXPECT_EQ(listar_hosts_abertos(processos, 1234ms), c.hosts);
        // The caller's limit has to reach the process source unchanged.
        EXPECT_EQ(processos.ultimo_limite(), 1234ms);
    }
}

TEST(HostsAbertos, ExigirFechados) {
    EXPECT_TRUE(exigir_hosts_fechados([] { return Linhas{}; }).has_value());
    // An empty std::function counts as no hosts open; calling it would throw
    // std::bad_function_call.
    EXPECT_TRUE(exigir_hosts_fechados(ListarHostsAbertos{}).has_value());

    const auto um = exigir_hosts_fechados([] { return Linhas{"Adobe Premiere Pro 2025"}; });
    ASSERT_FALSE(um.has_value());
    EXPECT_EQ(um.error().mensagem,
              "Feche o Premiere e o After Effects antes (Adobe Premiere Pro 2025 aberto).");
    EXPECT_EQ(um.error().codigo, "host_aberto");

    // Names are inserted as they are, placeholders in them included.
    const auto dois = exigir_hosts_fechados([] {
        return Linhas{"After Effects", "Adobe Premiere Pro {abertos}"};
    });
    ASSERT_FALSE(dois.has_value());
    EXPECT_EQ(dois.error().mensagem, "Feche o Premiere e o After Effects antes (After Effects, "
                                     "Adobe Premiere Pro {abertos} aberto).");
}

// The stand-in runs from a path shaped like the Mac's: the real listing must see the whole
// name (a listing cut at 15 bytes would not), and the guard must refuse.
TEST(HostsAbertos, ProcessoRealComNomeDePremiereERecusado) {
    EXIGIR_PID_PROPRIO();
    teste::PastaTemporaria pasta;
    const auto exe = pasta.caminho() / "Applications" / "Adobe Premiere Pro 2025" /
                     "Adobe Premiere Pro 2025.app" / "Contents" / "MacOS" /
                     "Adobe Premiere Pro 2025";
    const auto minusculo = pasta.caminho() / "adobe premiere pro 2019";
    const teste::ProcessoSubstituto premiere(exe);
    const teste::ProcessoSubstituto falso(minusculo);

    const auto processos = criar_processos_do_sistema();
    const auto hosts = listar_hosts_abertos(*processos, 10s);
    // Looks for one name instead of comparing the whole list, because the machine running the test
    // may have other hosts open.
    EXPECT_NE(std::ranges::find(hosts, "Adobe Premiere Pro 2025"), hosts.end());
    EXPECT_EQ(std::ranges::find(hosts, "adobe premiere pro 2019"), hosts.end());

    const auto recusa = exigir_hosts_fechados(hosts_do_sistema(10s));
    ASSERT_FALSE(recusa.has_value());
    EXPECT_EQ(recusa.error().codigo, "host_aberto");
    EXPECT_NE(recusa.error().mensagem.find("Adobe Premiere Pro 2025"), std::string::npos);
}

TEST(HostsAbertos, ListagemQueNaoTerminaATempoNaoNomeiaNinguem) {
    teste::PastaTemporaria pasta;
    const teste::ProcessoSubstituto premiere(pasta.caminho() / "Adobe Premiere Pro 2025");
    // With no time to finish, the result is an empty list, not a partial one or an error, even
    // though a matching process was started.
    EXPECT_TRUE(listar_hosts_abertos(*criar_processos_do_sistema(), 0ms).empty());
}

TEST(Progresso, ChavesEmOrdemENulos) {
    teste::CascaGravadora casca;
    emitir_progresso(casca, "painel", "conferindo", 0, std::nullopt);
    emitir_progresso(casca, "painel", "baixando", 512, 4096);
    // The largest 64-bit value must come out digit for digit; a trip through double would round it
    // to 18446744073709551616.
    emitir_progresso(casca, "vantorell-app", "baixando", std::numeric_limits<std::uint64_t>::max(),
                     std::nullopt);
    emitir_progresso(casca, "painel", "pronto", 0, std::nullopt);
    const auto eventos = casca.eventos();
    ASSERT_EQ(eventos.size(), 4u);
    for (const auto& e : eventos) {
        EXPECT_EQ(e.nome, "progresso");
    }
    EXPECT_EQ(eventos[0].texto,
              R"({"slug":"painel","fase":"conferindo","recebidos":0,"total":null})");
    EXPECT_EQ(eventos[1].texto,
              R"({"slug":"painel","fase":"baixando","recebidos":512,"total":4096})");
    EXPECT_EQ(
        eventos[2].texto,
        R"({"slug":"vantorell-app","fase":"baixando","recebidos":18446744073709551615,"total":null})");
    EXPECT_EQ(eventos[3].texto, R"({"slug":"painel","fase":"pronto","recebidos":0,"total":null})");
}

// Throws on delivery and does nothing for the other calls, except janela, which has no window to
// refer to and aborts if reached.
class CascaQueFalha final : public Casca {
public:
    void emitir_texto(std::string_view, std::string) override { throw std::runtime_error("x"); }
    void na_thread_principal(std::function<void()>) override {}
    Janela& janela() override { std::abort(); }
    void reiniciar() override {}
};

TEST(Progresso, FalhaNaEntregaEIgnorada) {
    CascaQueFalha casca;
    // An exception escaping this call would fail the test before SUCCEED is reached.
    emitir_progresso(casca, "painel", "instalando", 0, std::nullopt);
    SUCCEED();
}

} // namespace
} // namespace vantorell
