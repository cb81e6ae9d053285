/*
 * Exercises ler_arquivo_limitado with ordinary files and with entries that could make a reader
 * hang, follow a link or read without end. A table plants one entry per case and compares either
 * the whole content or the kind of failure. Separate tests cover what the table cannot express: a
 * device opened by its own name, a /proc file whose declared size is misleading, and a FIFO held
 * open by a silent writer.
 */
#include "apoio/home_temporario.hpp"
#include "comum/arquivos.hpp"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

using teste::escrever_arquivo;
using teste::PastaTemporaria;
namespace fs = std::filesystem;

// Sets the length with ftruncate without writing data, so a file of 4 GB takes almost no disk
// space on file systems that support holes.
void criar_esparso(const fs::path& caminho, off_t tamanho) {
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, tamanho), 0);
    ::close(fd);
}

TEST(LeituraLimitada, EntradasPlantadas) {
    PastaTemporaria pasta;
    const fs::path fora = pasta.caminho() / "fora.txt";
    escrever_arquivo(fora, "segredo");
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> plantar;
        std::size_t limite;
        std::optional<std::string> esperado; // none: the failure below
        // Compared only when esperado is empty; successful cases leave it at {}.
        FalhaLeitura falha;
    };
    // The limit is inclusive: with a limit of 8, eight bytes are returned whole and nine are
    // refused, not cut down to eight. Only a name that does not exist counts as ausente; a broken
    // link is invalido, because the link itself is there.
    const Caso casos[] = {
        {"ausente", [](const fs::path&) {}, 100, std::nullopt, FalhaLeitura::ausente},
        {"comum", [](const fs::path& p) { escrever_arquivo(p, "[\"a\"]"); }, 100, "[\"a\"]", {}},
        {"vazio", [](const fs::path& p) { escrever_arquivo(p, ""); }, 100, "", {}},
        {"no limite",
         [](const fs::path& p) { escrever_arquivo(p, "12345678"); },
         8,
         "12345678",
         {}},
        {"um byte a mais", [](const fs::path& p) { escrever_arquivo(p, "123456789"); }, 8,
         std::nullopt, FalhaLeitura::invalido},
        {"NUL conservado",
         [](const fs::path& p) { escrever_arquivo(p, std::string("a\0b", 3)); },
         100,
         std::string("a\0b", 3),
         {}},
        {"link para arquivo de fora", [&](const fs::path& p) { fs::create_symlink(fora, p); }, 100,
         std::nullopt, FalhaLeitura::invalido},
        {"link quebrado",
         [&](const fs::path& p) { fs::create_symlink(pasta.caminho() / "nada", p); }, 100,
         std::nullopt, FalhaLeitura::invalido},
        {"link para /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         1 << 20, std::nullopt, FalhaLeitura::invalido},
        {"FIFO sem escritor", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         100, std::nullopt, FalhaLeitura::invalido},
        {"pasta", [](const fs::path& p) { fs::create_directories(p / "dentro"); }, 100,
         std::nullopt, FalhaLeitura::invalido},
        {"esparso de 4 GB", [](const fs::path& p) { criar_esparso(p, off_t{4} << 30); }, 1 << 20,
         std::nullopt, FalhaLeitura::invalido},
        {"pai que e arquivo", [](const fs::path&) {}, 100, std::nullopt, FalhaLeitura::invalido},
    };
    // The loop must take each case by reference, since &c - casos gives the index used in the file
    // name. The first case uses caso-0.json, the next caso-1.json, so planted entries never
    // collide.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        fs::path alvo = pasta.caminho() / ("caso-" + std::to_string(&c - casos) + ".json");
        // fora is a regular file, so a path below it cannot be resolved. That must be reported as
        // invalido, not as a file that is merely absent.
        if (std::string_view(c.nome) == "pai que e arquivo") {
            alvo = fora / "fila.json";
        }
        c.plantar(alvo);
        const auto inicio = std::chrono::steady_clock::now();
        const auto lido = ler_arquivo_limitado(alvo, c.limite);
        // Endless or huge sources such as /dev/zero and the 4 GB file must be turned away quickly,
        // not read through.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
        if (c.esperado) {
            ASSERT_TRUE(lido);
            EXPECT_EQ(*lido, *c.esperado);
        } else {
            ASSERT_FALSE(lido);
            EXPECT_EQ(lido.error(), c.falha);
        }
    }
    EXPECT_EQ(teste::ler_arquivo(fora), "segredo");
}

TEST(LeituraLimitada, DispositivoDiretoERecusado) {
    // Not a link at all: a device given by its own name is still not a state file.
    const auto lido = ler_arquivo_limitado("/dev/zero", 1 << 20);
    ASSERT_FALSE(lido);
    EXPECT_EQ(lido.error(), FalhaLeitura::invalido);
}

TEST(LeituraLimitada, TamanhoDeclaradoNaoBastaParaParar) {
    // /proc files say they are empty yet hold text: the cap is applied to what is read.
    const auto inteiro = ler_arquivo_limitado("/proc/self/status", 1 << 20);
    ASSERT_TRUE(inteiro);
    // Makes sure the text is longer than the limit of 16 used next, so that the second read has to
    // be refused.
    EXPECT_GT(inteiro->size(), 16u);
    const auto curto = ler_arquivo_limitado("/proc/self/status", 16);
    ASSERT_FALSE(curto);
    EXPECT_EQ(curto.error(), FalhaLeitura::invalido);
}

TEST(LeituraLimitada, FifoComEscritorNaoEsperaDados) {
    // A writer that holds the FIFO open and never writes must not make the read wait.
    PastaTemporaria pasta;
    const fs::path fifo = pasta.caminho() / "sessao.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first and with O_NONBLOCK, which returns at once even without a
    // writer. Opening the writing end first would block until a reader appeared.
    const int leitor = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(leitor, 0);
    const int escritor = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(escritor, 0);
    // Both ends are still open here, so a blocking read would find neither data nor end of file
    // and would wait.
    const auto lido = ler_arquivo_limitado(fifo, 100);
    ::close(escritor);
    ::close(leitor);
    ASSERT_FALSE(lido);
    EXPECT_EQ(lido.error(), FalhaLeitura::invalido);
}

} // namespace
} // namespace vantorell
