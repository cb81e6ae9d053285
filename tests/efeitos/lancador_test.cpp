/*
 * Checks the way from the elevated helper's printed text to the installer result the application
 * sees. Raw output goes straight to the reader first; then a scripted elevator feeds answers and
 * failures through executar_como_administrador and through a task on a thread pool, so no
 * permission prompt is needed. The last tests fix the AppleScript text and the argument list
 * handed to osascript, on which the printed number depends. Error texts are compared whole and in
 * Portuguese, so the process language must be set before the first lookup.
 */
#include "efeitos/lancador.hpp"
#include "plataforma/script_de_elevacao.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorell {
namespace {

const std::string desconhecido = "Não foi possível saber se o instalador terminou bem.";
const std::string recusado = "A permissão de administrador foi recusada. Nada foi alterado.";

TEST(Lancador, LeituraDaSaida) {
    struct Caso {
        std::string saida;
        ResultadoDoInstalador esperado;
    };
    // Only the last line counts, after one final newline is dropped: "aviso\nmais\n311\n" gives
    // 311, while "12\n\n" ends in an empty line and is unknown. Blanks around the number are
    // trimmed, and the value must fit a 32-bit int, hence the cases one past each end. -128 is the
    // number AppleScript reports when the user cancels, so it becomes a refusal and not a code.
    // The literal with "7" is split because the hex escape before it would otherwise swallow that
    // digit.
    const std::vector<Caso> casos = {
        {"0\n", 0},
        {"0", 0},
        {"1715\n", 1715},
        {"+12", 12},
        {"12   ", 12},
        {"\t 12 \r\n", 12},
        {"12\r\n", 12},
        {"aviso\nmais\n311\n", 311},
        {"-1\n", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-128\n", std::unexpected(recusado)},
        {"  -128  ", std::unexpected(recusado)},
        {"", std::unexpected(desconhecido)},
        {"\n", std::unexpected(desconhecido)},
        {"12\n\n", std::unexpected(desconhecido)},
        {"311\nzzz", std::unexpected(desconhecido)},
        {"abc", std::unexpected(desconhecido)},
        {"99999999999", std::unexpected(desconhecido)},
        {"2147483648", std::unexpected(desconhecido)},
        {"-2147483649", std::unexpected(desconhecido)},
        {"1" + std::string(400, '0'), std::unexpected(desconhecido)},
        {"+", std::unexpected(desconhecido)},
        {"-", std::unexpected(desconhecido)},
        {"+-1", std::unexpected(desconhecido)},
        {"1 2", std::unexpected(desconhecido)},
        {"0x10", std::unexpected(desconhecido)},
        {"1e2", std::unexpected(desconhecido)},
        {"\xFF", std::unexpected(desconhecido)},
        {"\xEF\xBC\x91", std::unexpected(desconhecido)}, // a full-width digit one
        {"\xC2\xA0"
         "7\xE2\x80\x83",
         7}, // Unicode blanks trimmed
        {std::string("1\0", 2), std::unexpected(desconhecido)},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(ler_codigo_do_instalador(c.saida), c.esperado)
            << ::testing::PrintToString(c.saida);
    }
}

// A launcher whose answers the test scripts.
class ElevadorRoteirizado : public Elevador {
public:
    explicit ElevadorRoteirizado(std::expected<SaidaElevada, ErroElevacao> resposta)
        : resposta_(std::move(resposta)) {}
    std::expected<SaidaElevada, ErroElevacao>
    executar(const std::vector<std::string>& argumentos) override {
        recebidos.push_back(argumentos);
        // The answer is copied out and not moved, so a repeated call would get the same one.
        return resposta_;
    }
    std::vector<std::vector<std::string>> recebidos;

private:
    std::expected<SaidaElevada, ErroElevacao> resposta_;
};

TEST(Lancador, ResultadosDoElevador) {
    struct Caso {
        std::expected<SaidaElevada, ErroElevacao> resposta;
        ResultadoDoInstalador esperado;
    };
    // The flag in SaidaElevada marks a refused prompt and wins over any output: "0\n" with true is
    // still a refusal. An app path failure keeps its system detail in the text, while
    // sem_acompanhar drops "fork: EAGAIN" for a fixed sentence.
    const std::vector<Caso> casos = {
        {SaidaElevada{"0\n", false}, 0},
        {SaidaElevada{"211\n", false}, 211},
        {SaidaElevada{"", true}, std::unexpected(recusado)},
        // A refused prompt never ran the helper, whatever came out.
        {SaidaElevada{"0\n", true}, std::unexpected(recusado)},
        {SaidaElevada{"", false}, std::unexpected(desconhecido)},
        {std::unexpected(ErroElevacao{FalhaElevacao::caminho_do_app, "No such file"}),
         std::unexpected(std::string("caminho do app: No such file"))},
        {std::unexpected(ErroElevacao{FalhaElevacao::sem_acompanhar, "fork: EAGAIN"}),
         std::unexpected(std::string("O instalador não pôde ser acompanhado."))},
    };
    for (const Caso& c : casos) {
        ElevadorRoteirizado elevador(c.resposta);
        const std::vector<std::string> argumentos = {"--efeito-remover", "Brilho", "Foo.aex"};
        EXPECT_EQ(executar_como_administrador(elevador, argumentos), c.esperado);
        // Stops the test here on a missing call, since front() on an empty vector is undefined.
        ASSERT_EQ(elevador.recebidos.size(), 1u);
        EXPECT_EQ(elevador.recebidos.front(), argumentos);
    }
}

TEST(Lancador, NoPoolDeBloqueantes) {
    PoolDeThreads bloqueantes("bloqueantes-teste", 2);
    auto elevador = std::make_shared<ElevadorRoteirizado>(SaidaElevada{"1615\n", false});
    auto tarefa = agendar_instalador(bloqueantes, elevador, {"--efeito-instalar"});
    EXPECT_EQ(aguardar_instalador(tarefa), 1615);

    // A task that ends in an exception becomes its text.
    class ElevadorQueFalha : public Elevador {
    public:
        std::expected<SaidaElevada, ErroElevacao>
        executar(const std::vector<std::string>&) override {
            throw std::runtime_error("tarefa interrompida");
        }
    };
    auto outra = agendar_instalador(bloqueantes, std::make_shared<ElevadorQueFalha>(), {});
    EXPECT_EQ(aguardar_instalador(outra), std::unexpected(std::string("tarefa interrompida")));
}

TEST(ScriptDeElevacao, LinhasFixas) {
    // The "; true" makes the shell command succeed whatever the helper's exit status, so do shell
    // script raises no error for it and the code is taken from the last printed paragraph. Without
    // it a helper that printed 310 would come back through the error branch as its 8-bit status.
    // That branch still returns the number of a real script error, such as a cancelled prompt.
    const std::vector<std::string> esperadas = {
        "on run argv",
        "set linha to \"\"",
        "repeat with a in argv",
        "set linha to linha & \" \" & quoted form of (a as text)",
        "end repeat",
        "try",
        "set saida to do shell script (linha & \" ; true\") with administrator privileges",
        "return last paragraph of saida",
        "on error mensagem number numero",
        "return numero as text",
        "end try",
        "end run",
    };
    const auto linhas = linhas_do_script_de_elevacao();
    ASSERT_EQ(linhas.size(), esperadas.size());
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        EXPECT_EQ(linhas[i], esperadas[i]) << i;
    }
}

// Hostile helper arguments stay arguments: the script's text is the same whatever they hold,
// and each reaches osascript as one element, byte for byte.
TEST(ScriptDeElevacao, ArgumentosHostis) {
    const std::vector<std::string> hostis = {
        "--efeito-instalar",
        "/Users/a b/Library/Caches/Vantorell/App/downloads/x-1.0.zip",
        "it's",
        "\"; rm -rf / ; echo \"",
        "a\\b\\\\c",
        "linha1\nlinha2\r\nend run\non run argv",
        "$(touch /tmp/x) `id` ; | & > <",
        "Ação 効果 \xF0\x9F\x8E\xAC",
        "",
        "-e",
    };
    const std::string executavel = "/Applications/Vantorell App.app/Contents/MacOS/it's";
    const auto argumentos = argumentos_do_osascript(executavel, hostis);
    // Twelve script lines, each preceded by "-e", fill 0 to 23; the executable is at 24 and the
    // helper's arguments start at 25. The "-e" among the arguments must therefore stay plain data
    // after the script.
    ASSERT_EQ(argumentos.size(), 24u + 1u + hostis.size());
    const auto linhas = linhas_do_script_de_elevacao();
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(argumentos[2 * i], "-e");
        EXPECT_EQ(argumentos[2 * i + 1], linhas[i]);
    }
    EXPECT_EQ(argumentos[24], executavel);
    for (std::size_t i = 0; i < hostis.size(); ++i) {
        EXPECT_EQ(argumentos[25 + i], hostis[i]) << i;
    }
    EXPECT_EQ(argumentos_do_osascript(executavel, {}).size(), 25u);
}

} // namespace
} // namespace vantorell
