// Reading a file line by line with caps: line ends, the tail of a file past its cap, lines past
// theirs, and the same refusals as the whole-file read (links, FIFOs, folders).
#include "apoio/home_temporario.hpp"
#include "comum/arquivos.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vantorell {
namespace {

namespace fs = std::filesystem;

std::expected<std::vector<std::string>, FalhaLeitura>
linhas(const fs::path& caminho, std::size_t limite = 1 << 20, std::size_t limite_linha = 1 << 10) {
    std::vector<std::string> lidas;
    auto r = ler_linhas_limitado(caminho, limite, limite_linha, [&](std::string_view l) {
        lidas.emplace_back(l);
        return true;
    });
    if (!r) {
        return std::unexpected(r.error());
    }
    return lidas;
}

using Linhas = std::vector<std::string>;

TEST(LinhasLimitadas, FinsDeLinha) {
    teste::PastaTemporaria pasta;
    const fs::path a = pasta.caminho() / "a.log";
    struct Caso {
        std::string conteudo;
        Linhas esperado;
    };
    const std::vector<Caso> casos = {
        {"", {}},
        {"um\ndois\n", {"um", "dois"}},
        {"um\r\ndois", {"um", "dois"}},
        {"um\r\r\n\n", {"um\r", ""}},
        {"\n", {""}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const Caso& c : casos) {
        teste::escrever_arquivo(a, c.conteudo);
        EXPECT_EQ(linhas(a), c.esperado) << c.conteudo;
    }
}

TEST(LinhasLimitadas, SoOFimDeUmArquivoGrande) {
    teste::PastaTemporaria pasta;
    const fs::path a = pasta.caminho() / "a.log";
    // "primeira\n" is 9 bytes: a cap of 12 starts inside "segunda".
    teste::escrever_arquivo(a, "primeira\nsegunda\nterceira\n");
    EXPECT_EQ(linhas(a, 12), (Linhas{"terceira"}));
    // A cap that starts right after a line end keeps the line that begins there.
    EXPECT_EQ(linhas(a, 17), (Linhas{"segunda", "terceira"}));
    EXPECT_EQ(linhas(a, 18), (Linhas{"segunda", "terceira"}));
    // Inside the last line with no line end before it: nothing whole is left.
    EXPECT_EQ(linhas(a, 4), (Linhas{}));
}

TEST(LinhasLimitadas, LinhaLongaDemaisEhPulada) {
    teste::PastaTemporaria pasta;
    const fs::path a = pasta.caminho() / "a.log";
    teste::escrever_arquivo(a, std::string(11, 'x') + "\nboa\n" + std::string(10, 'y') + "\r\n" +
                                   std::string(40000, 'z'));
    // At most 10 bytes a line (a "\r" before the end does not count).
    EXPECT_EQ(linhas(a, 1 << 20, 10), (Linhas{"boa", std::string(10, 'y')}));
}

TEST(LinhasLimitadas, QuemLeParaQuandoQuer) {
    teste::PastaTemporaria pasta;
    const fs::path a = pasta.caminho() / "a.log";
    teste::escrever_arquivo(a, "1\n2\n3\n");
    Linhas lidas;
    ASSERT_TRUE(ler_linhas_limitado(a, 100, 100, [&](std::string_view l) {
        lidas.emplace_back(l);
        return lidas.size() < 2;
    }));
    EXPECT_EQ(lidas, (Linhas{"1", "2"}));
}

TEST(LinhasLimitadas, RecusasComoALeituraInteira) {
    teste::PastaTemporaria pasta;
    const fs::path p = pasta.caminho();
    teste::escrever_arquivo(p / "real.log", "x\n");
    ASSERT_EQ(::mkfifo((p / "fifo.log").c_str(), 0600), 0);
    fs::create_symlink(p / "real.log", p / "link.log");
    fs::create_symlink("/dev/zero", p / "zero.log");
    fs::create_directory(p / "pasta.log");
    EXPECT_EQ(linhas(p / "nada.log"), std::unexpected(FalhaLeitura::ausente));
    for (const char* nome : {"fifo.log", "link.log", "zero.log", "pasta.log"}) {
        EXPECT_EQ(linhas(p / nome), std::unexpected(FalhaLeitura::invalido)) << nome;
    }
}

} // namespace
} // namespace vantorell
