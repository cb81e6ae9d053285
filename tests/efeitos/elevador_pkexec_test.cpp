/*
 * Checks how a helper request becomes a program run and how its outcome becomes a number or an
 * error text. Root starts the app's executable directly, while other users go through pkexec with
 * the executable as its first argument. What the helper printed is preferred over the exit status,
 * because pkexec uses statuses of its own. The program runner is scripted: it hands out prepared
 * results in order and records each request.
 */
#include "efeitos/lancador.hpp"
#include "plataforma/elevador_pkexec.hpp"
#include "plataforma/programas_roteirizados.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

// A program that ended by itself, with this exit status and output; the signal stays unset, unlike
// in the killed case below.
ResultadoPrograma terminou(int status, std::string saida) {
    ResultadoPrograma r;
    r.codigo_saida = status;
    r.saida = std::move(saida);
    return r;
}

AmbienteElevador ambiente(std::shared_ptr<ProgramasRoteirizados> programas, bool root) {
    AmbienteElevador a;
    a.programas = std::move(programas);
    // The path contains a space on purpose: it must reach the runner as a single argument.
    a.executavel = [] {
        return std::filesystem::path("/opt/Vantorell App/vantorell-app");
    };
    a.ja_e_root = root;
    return a;
}

// Spaces, quotes, a command substitution, a line break and non-ASCII letters. They must arrive
// byte for byte, which holds only if no shell is put in between.
const std::vector<std::string> hostis = {"--efeito-instalar", "/tmp/a b/'x'.zip", "$(id)", "a\nb",
                                         "Ação"};

TEST(ElevadorPkexec, RootRodaDiretoOutrosPorPkexec) {
    // Both elevators share this script, so the root run takes the first answer and the ordinary
    // user the second.
    auto programas = std::make_shared<ProgramasRoteirizados>(
        std::vector<RespostaPrograma>{terminou(211, "211\n"), terminou(0, "0\n")});
    ElevadorPkexec como_root(ambiente(programas, true));
    ElevadorPkexec usuario(ambiente(programas, false));
    EXPECT_EQ(executar_como_administrador(como_root, hostis), 211);
    EXPECT_EQ(executar_como_administrador(usuario, hostis), 0);
    const auto pedidos = programas->pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].executavel, "/opt/Vantorell App/vantorell-app");
    EXPECT_EQ(pedidos[0].argumentos, hostis);
    EXPECT_EQ(pedidos[1].executavel, "/usr/bin/pkexec");
    std::vector<std::string> esperados = {"/opt/Vantorell App/vantorell-app"};
    esperados.insert(esperados.end(), hostis.begin(), hostis.end());
    EXPECT_EQ(pedidos[1].argumentos, esperados);
    // No time limit worth the name: the prompt stays as long as the user leaves it.
    EXPECT_GE(pedidos[1].limite, std::chrono::hours(24));
}

// Maps each way a run can end to its result. Status 126 or 127 from pkexec with empty output is a
// refusal, but 127 with "12" printed is the helper's own answer, 12.
TEST(ElevadorPkexec, RecusaEFalhas) {
    const std::string recusada = "A permissão de administrador foi recusada. Nada foi alterado.";
    const std::string desconhecido = "Não foi possível saber se o instalador terminou bem.";
    struct Caso {
        RespostaPrograma resposta;
        bool root;
        ResultadoDoInstalador esperado;
    };
    // A program killed by a signal: it has neither an exit status nor output, so the outcome is
    // unknown, not a refusal.
    ResultadoPrograma morto;
    morto.sinal = 9;
    const std::vector<Caso> casos = {
        {terminou(126, ""), false, std::unexpected(recusada)},
        {terminou(127, ""), false, std::unexpected(recusada)},
        // Only pkexec's own statuses mean a refusal, and only when the helper printed nothing.
        {terminou(126, ""), true, std::unexpected(desconhecido)},
        {terminou(127, "12\n"), false, 12},
        {terminou(1, ""), false, std::unexpected(desconhecido)},
        {morto, false, std::unexpected(desconhecido)},
        {std::unexpected(FalhaPrograma{CodigoFalhaPrograma::nao_iniciou, "ENOENT"}), false,
         std::unexpected(std::string("O instalador não pôde ser acompanhado."))},
    };
    for (const Caso& c : casos) {
        auto programas =
            std::make_shared<ProgramasRoteirizados>(std::vector<RespostaPrograma>{c.resposta});
        ElevadorPkexec elevador(ambiente(programas, c.root));
        EXPECT_EQ(executar_como_administrador(elevador, {"--efeito-remover", "A", "B.aex"}),
                  c.esperado);
    }

    // When the app cannot find its own path there is nothing to launch. The script is empty, and
    // the cause is passed on behind a prefix.
    AmbienteElevador sem_caminho = ambiente(std::make_shared<ProgramasRoteirizados>(), false);
    sem_caminho.executavel = []() -> std::expected<std::filesystem::path, std::string> {
        return std::unexpected(std::string("No such file or directory"));
    };
    ElevadorPkexec elevador(std::move(sem_caminho));
    EXPECT_EQ(executar_como_administrador(elevador, {"--efeito-remover"}),
              std::unexpected(std::string("caminho do app: No such file or directory")));
}

} // namespace
} // namespace vantorell
