#include "apoio/home_temporario.hpp"
#include "apoio/pid_proprio.hpp"
#include "apoio/processo_substituto.hpp"
#include "plataforma/processos.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vantorell {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> listar() {
    return criar_processos_do_sistema()->listar(10s);
}

bool contem(const std::vector<std::string>& linhas, const std::string& linha) {
    return std::ranges::find(linhas, linha) != linhas.end();
}

TEST(Processos, ONomeCompletoDeUmExecutavelDePacoteAparece) {
    EXIGIR_PID_PROPRIO();
    teste::PastaTemporaria pasta;
    const auto exe = pasta.caminho() / "Adobe Premiere Pro 2025" / "Adobe Premiere Pro 2025.app" /
                     "Contents" / "MacOS" / "Adobe Premiere Pro 2025";
    const teste::ProcessoSubstituto premiere(exe);
    const auto linhas = listar();
    EXPECT_TRUE(contem(linhas, exe.string()));
}

TEST(Processos, ArgvZeroComoFoiDadoEUmaLinhaPorProcesso) {
    EXIGIR_PID_PROPRIO();
    teste::PastaTemporaria pasta;
    const teste::ProcessoSubstituto com_quebra(pasta.caminho() / "um", "After Effects\nfalso");
    const teste::ProcessoSubstituto outro_nome(pasta.caminho() / "dois", "nome dado");
    const auto linhas = listar();
    EXPECT_TRUE(contem(linhas, "After Effects falso"));
    EXPECT_FALSE(contem(linhas, "After Effects"));
    EXPECT_TRUE(contem(linhas, "nome dado"));
    for (const auto& l : linhas) {
        EXPECT_EQ(l.find('\n'), std::string::npos);
        EXPECT_FALSE(l.empty());
    }
}

// Reads the machine's own list (kernel threads are seen in no PID namespace but the first),
// and only looks for a line the kernel always has.
TEST(Processos, KernelThreadsTemONomeCurto) {
    // pid 2 is the kernel's thread starter on Linux: no command line, a short name.
    const auto comm = teste::ler_arquivo("/proc/2/comm");
    // An unreadable cmdline becomes "x", so it skips the test just as a non-empty one does.
    if (!comm || !teste::ler_arquivo("/proc/2/cmdline").value_or("x").empty()) {
        GTEST_SKIP() << "no kernel thread visible here";
    }
    // The kernel ends comm with a newline, which is cut off before comparing.
    EXPECT_TRUE(contem(listar(), comm->substr(0, comm->find('\n'))));
}

TEST(Processos, ListaEmOrdemDeProcesso) {
    EXIGIR_PID_PROPRIO();
    teste::PastaTemporaria pasta;
    const teste::ProcessoSubstituto primeiro(pasta.caminho() / "a", "primeiro-substituto");
    const teste::ProcessoSubstituto segundo(pasta.caminho() / "b", "segundo-substituto");
    ASSERT_LT(primeiro.pid(), segundo.pid());
    const auto linhas = listar();
    const auto a = std::ranges::find(linhas, "primeiro-substituto");
    const auto b = std::ranges::find(linhas, "segundo-substituto");
    ASSERT_NE(a, linhas.end());
    ASSERT_NE(b, linhas.end());
    EXPECT_LT(a, b);
}

} // namespace
} // namespace vantorell
