/*
 * Runs real system programs through the program runner and checks what comes back: output, errors,
 * exit code or signal, and the kind of failure. Nearly every test builds a request, directly or as
 * a shell script, and passes it to one helper that creates a fresh runner per call. Several tests
 * set up cases where a careless runner would hang, such as full pipes, early exits and surviving
 * grandchildren.
 */
#include "apoio/home_temporario.hpp"
#include "plataforma/programas.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace vantorell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::expected<ResultadoPrograma, FalhaPrograma> rodar(PedidoPrograma pedido) {
    return criar_programas_do_sistema()->executar(pedido);
}

PedidoPrograma sh(std::string script, std::chrono::milliseconds limite = 20s) {
    return {.executavel = "/bin/sh", .argumentos = {"-c", std::move(script)}, .limite = limite};
}

// Signal 0 delivers nothing and only tests that the pid can be signalled. A zombie still counts as
// existing, so callers must also look at its state.
bool processo_existe(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

TEST(Programas, ArgumentosChegamComoEstaoSemShell) {
    teste::PastaTemporaria pasta;
    const fs::path plantado = pasta.caminho() / "plantado";
    const std::vector<std::string> argumentos = {
        "a b",
        "$(touch " + plantado.string() + ")",
        "`touch " + plantado.string() + "`",
        "; touch " + plantado.string(),
        "'\"\\",
        "",
        "*",
        "linha\nquebrada",
    };
    // printf reuses its format until the arguments run out, so "a b" and "" print as [a b][]. The
    // brackets make empty arguments and exact boundaries visible.
    auto r = rodar({.executavel = "/usr/bin/printf", .argumentos = [&] {
                        std::vector<std::string> a{"[%s]"};
                        a.insert(a.end(), argumentos.begin(), argumentos.end());
                        return a;
                    }()});
    ASSERT_TRUE(r.has_value()) << r.error().descricao;
    std::string esperado;
    for (const auto& a : argumentos) {
        esperado += "[" + a + "]";
    }
    EXPECT_EQ(r->saida, esperado);
    EXPECT_EQ(r->codigo_saida, 0);
    // The file would exist only if a shell had interpreted one of the touch arguments.
    EXPECT_FALSE(fs::exists(plantado));
}

TEST(Programas, SaidaErrosECodigoOuSinal) {
    struct Caso {
        std::string script;
        std::optional<int> codigo;
        int sinal;
        std::string saida;
        std::string erros;
    };
    // A child ended by a signal has no exit code, so codigo is nullopt there; on a normal exit
    // sinal is 0. In the scripts $$ is the shell's own pid, so the shell kills itself.
    const std::vector<Caso> casos = {
        {"echo fora; echo dentro >&2; exit 7", 7, 0, "fora\n", "dentro\n"},
        {"exit 0", 0, 0, "", ""},
        {"printf 'sem quebra'; exit 255", 255, 0, "sem quebra", ""},
        {"echo antes; kill -TERM $$", std::nullopt, SIGTERM, "antes\n", ""},
        {"kill -KILL $$", std::nullopt, SIGKILL, "", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.script);
        auto r = rodar(sh(c.script));
        ASSERT_TRUE(r.has_value()) << r.error().descricao;
        EXPECT_EQ(r->codigo_saida, c.codigo);
        EXPECT_EQ(r->sinal, c.sinal);
        EXPECT_EQ(r->saida, c.saida);
        EXPECT_EQ(r->erros, c.erros);
        EXPECT_FALSE(r->saida_cortada);
    }
}

TEST(Programas, EntradaMaiorQueOCanoChegaInteira) {
    // 3 MiB is far more than a pipe holds, and cat writes while it is still reading. Sending all
    // the input before reading any output would leave both sides blocked.
    std::string grande(3 << 20, '\0');
    for (std::size_t i = 0; i < grande.size(); ++i) {
        // The pattern repeats every 251 bytes (0, 138, 25, ...), which does not line up with
        // power-of-two blocks, so a lost or swapped block shows up. It also includes zero bytes.
        grande[i] = static_cast<char>(i * 7919 % 251);
    }
    auto r = rodar({.executavel = "/bin/cat", .entrada = grande});
    ASSERT_TRUE(r.has_value()) << r.error().descricao;
    EXPECT_EQ(r->saida.size(), grande.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(r->saida == grande);

    auto vazia = rodar({.executavel = "/bin/cat", .entrada = std::string()});
    ASSERT_TRUE(vazia.has_value());
    EXPECT_EQ(vazia->saida, "");
}

TEST(Programas, SemEntradaOFilhoLeFimDeArquivo) {
    // If cat waited on an inherited terminal instead of seeing end of file, the 10 s limit would
    // turn that into a failure.
    auto r = rodar({.executavel = "/bin/cat", .limite = 10s});
    ASSERT_TRUE(r.has_value()) << r.error().descricao;
    EXPECT_EQ(r->codigo_saida, 0);
    EXPECT_EQ(r->saida, "");
}

TEST(Programas, FilhoQueNaoLeAEntradaNaoDerrubaQuemChama) {
    sigset_t antes;
    // With a null set the call changes nothing and only reads the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &antes);
    // /bin/true exits without reading, so writing 8 MiB hits a closed pipe. An unhandled SIGPIPE
    // would kill the whole test process.
    auto r = rodar({.executavel = "/bin/true", .entrada = std::string(8 << 20, 'x')});
    ASSERT_TRUE(r.has_value()) << r.error().descricao;
    EXPECT_EQ(r->codigo_saida, 0);
    sigset_t depois;
    pthread_sigmask(SIG_SETMASK, nullptr, &depois);
    EXPECT_EQ(sigismember(&antes, SIGPIPE), sigismember(&depois, SIGPIPE));
    // A SIGPIPE that was blocked and left pending would strike later, once unblocked, so none may
    // remain.
    sigset_t pendentes;
    sigpending(&pendentes);
    EXPECT_EQ(sigismember(&pendentes, SIGPIPE), 0);
}

TEST(Programas, TempoEsgotadoMataOFilhoEOQueEleComecou) {
    teste::PastaTemporaria pasta;
    const fs::path pid_neto = pasta.caminho() / "neto";
    const auto inicio = std::chrono::steady_clock::now();
    // The shell records the pid of the background sleep and then waits on it, so both are still
    // running when the 300 ms run out.
    auto r = rodar(sh("sleep 60 & echo $! > '" + pid_neto.string() + "'; wait", 300ms));
    const auto gasto = std::chrono::steady_clock::now() - inicio;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().codigo, CodigoFalhaPrograma::tempo_esgotado);
    // Well below the 60 s sleep, so a runner that waited for the grandchild to finish would fail
    // here.
    EXPECT_LT(gasto, 20s);
    const auto texto = teste::ler_arquivo(pid_neto);
    ASSERT_TRUE(texto.has_value());
    const pid_t neto = std::stoi(*texto);
    // The grandchild is not ours to reap; once killed it is gone or a zombie of init.
    const auto prazo = std::chrono::steady_clock::now() + 10s;
    while (processo_existe(neto) && std::chrono::steady_clock::now() < prazo) {
        const auto estado = teste::ler_arquivo("/proc/" + std::to_string(neto) + "/stat");
        // In /proc stat the state letter follows the name in parentheses, so ") Z" marks a zombie.
        // A missing file means the process is already gone.
        if (!estado || estado->find(") Z") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Read again because the loop can also end on its deadline. The message dereferences estado
    // only on failure, when it must hold a value.
    const auto estado = teste::ler_arquivo("/proc/" + std::to_string(neto) + "/stat");
    EXPECT_TRUE(!estado || estado->find(") Z") != std::string::npos) << *estado;
}

TEST(Programas, NetoQueSeguraASaidaNaoPrendeOResultado) {
    teste::PastaTemporaria pasta;
    const fs::path pid_neto = pasta.caminho() / "neto";
    // The sleep inherits the shell's output and keeps the pipe open after the shell exits. Waiting
    // for end of file would outlast the 20 s limit.
    auto r = rodar(sh("sleep 60 & echo $! > '" + pid_neto.string() + "'; echo feito", 20s));
    ASSERT_TRUE(r.has_value()) << r.error().descricao;
    EXPECT_EQ(r->codigo_saida, 0);
    EXPECT_EQ(r->saida, "feito\n");
}

TEST(Programas, OQueNaoPodeComecarNaoComeca) {
    teste::PastaTemporaria pasta;
    teste::escrever_arquivo(pasta.caminho() / "texto", "#!/bin/sh\necho oi\n");
    fs::permissions(pasta.caminho() / "texto", fs::perms::owner_read | fs::perms::owner_write);
    // In order: a missing file, a folder, a script without execute permission, and an empty path.
    const std::vector<fs::path> caminhos = {
        pasta.caminho() / "ausente",
        pasta.caminho(),
        pasta.caminho() / "texto",
        "",
    };
    for (const auto& c : caminhos) {
        SCOPED_TRACE(c.string());
        auto r = rodar({.executavel = c});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().codigo, CodigoFalhaPrograma::nao_iniciou);
        EXPECT_FALSE(r.error().descricao.empty());
    }
}

TEST(Programas, SaidaAlemDoLimiteECortadaEOFilhoTermina) {
    // If the runner stopped reading at 1000 bytes but kept the pipe open, head would block and
    // "fim" would never be written.
    PedidoPrograma p = sh("head -c 5000000 /dev/zero; echo fim >&2");
    p.limite_saida = 1000;
    auto r = rodar(p);
    ASSERT_TRUE(r.has_value()) << r.error().descricao;
    EXPECT_EQ(r->codigo_saida, 0);
    EXPECT_EQ(r->saida.size(), 1000u);
    EXPECT_EQ(r->erros, "fim\n");
    EXPECT_TRUE(r->saida_cortada);
}

TEST(Programas, OFilhoNaoHerdaDescritoresDeQuemChama) {
    // /proc/self is ls itself, so a descriptor leaked from the test process would add another
    // number to the list.
    auto r = rodar({.executavel = "/bin/ls", .argumentos = {"/proc/self/fd"}});
    ASSERT_TRUE(r.has_value()) << r.error().descricao;
    // 0, 1, 2 and the folder ls itself opened.
    EXPECT_EQ(r->saida, "0\n1\n2\n3\n");
}

TEST(Programas, VariasChamadasAoMesmoTempo) {
    std::vector<std::thread> fios;
    // Sized before the threads start, so each one writes its own slot without a lock and nothing
    // is reallocated.
    std::vector<std::string> saidas(16);
    for (std::size_t i = 0; i < saidas.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        fios.emplace_back([&, i] {
            auto r = rodar({.executavel = "/bin/echo", .argumentos = {std::to_string(i)}});
            saidas[i] = r ? r->saida : "falhou";
        });
    }
    for (auto& f : fios) {
        f.join();
    }
    // Read only after every join. A slot holding another index would mean that concurrent calls
    // mixed up their pipes.
    for (std::size_t i = 0; i < saidas.size(); ++i) {
        EXPECT_EQ(saidas[i], std::to_string(i) + "\n");
    }
}

} // namespace
} // namespace vantorell
