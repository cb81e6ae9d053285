#include "apoio/home_temporario.hpp"
#include "comum/gravacao_atomica.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace vantorell {
namespace {

using teste::escrever_arquivo;
using teste::ler_arquivo;
using teste::PastaTemporaria;
namespace fs = std::filesystem;

// Names left in a folder, to show that no sibling stays behind.
std::vector<std::string> nomes_em(const fs::path& pasta) {
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(pasta)) {
        nomes.push_back(e.path().filename().string());
    }
    std::ranges::sort(nomes);
    return nomes;
}

TEST(GravacaoAtomica, NomeDoIrmao) {
    struct Caso {
        const char* alvo;
        const char* irmao;
    };
    for (const Caso c :
         {Caso{"/a/fila.json", "/a/fila.tmp-812"}, Caso{"/a/conferir.json", "/a/conferir.tmp-812"},
          Caso{"presenca.json", "presenca.tmp-812"},
          Caso{"/a/semextensao", "/a/semextensao.tmp-812"},
          Caso{"/a/dois.pontos.json", "/a/dois.pontos.tmp-812"}}) {
        EXPECT_EQ(irmao_temporario(c.alvo, 812), fs::path(c.irmao)) << c.alvo;
    }
}

TEST(GravacaoAtomica, CriaPastasESubstitui) {
    PastaTemporaria pasta;
    const fs::path alvo = pasta.caminho() / "x" / "y" / "fila.json";
    ASSERT_TRUE(gravar_atomico(alvo, "[\"a\"]"));
    EXPECT_EQ(ler_arquivo(alvo), "[\"a\"]");
    ASSERT_TRUE(gravar_atomico(alvo, "[]"));
    EXPECT_EQ(ler_arquivo(alvo), "[]");
    EXPECT_EQ(nomes_em(alvo.parent_path()), std::vector<std::string>{"fila.json"});
    // Bytes are written as given, NUL and all.
    ASSERT_TRUE(gravar_atomico(alvo, std::string("a\0b", 3)));
    EXPECT_EQ(ler_arquivo(alvo), std::string("a\0b", 3));
}

TEST(GravacaoAtomica, PaiQueEArquivo) {
    PastaTemporaria pasta;
    escrever_arquivo(pasta.caminho() / "arquivo", "x");
    const auto r = gravar_atomico(pasta.caminho() / "arquivo" / "sub" / "fila.json", "[]");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().ends_with(")")) << r.error();
    EXPECT_NE(r.error().find(" (os error "), std::string::npos) << r.error();
    EXPECT_EQ(ler_arquivo(pasta.caminho() / "arquivo"), "x");
}

TEST(GravacaoAtomica, RenomeacaoFalhaRemoveOIrmao) {
    PastaTemporaria pasta;
    const fs::path alvo = pasta.caminho() / "conferir.json";
    fs::create_directories(alvo / "dentro"); // a non-empty folder cannot be renamed over
    const auto r = gravar_atomico(alvo, "[]");
    ASSERT_FALSE(r);
    const std::string esperado =
        std::string(std::strerror(EISDIR)) + " (os error " + std::to_string(EISDIR) + ")";
    EXPECT_EQ(r.error(), esperado);
    EXPECT_EQ(nomes_em(pasta.caminho()), std::vector<std::string>{"conferir.json"});
    EXPECT_TRUE(fs::is_directory(alvo / "dentro"));
}

TEST(GravacaoAtomica, EscritaFalhaRemoveOIrmao) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    PastaTemporaria pasta;
    const fs::path alvo = pasta.caminho() / "fila.json";
    escrever_arquivo(alvo, "[\"velho\"]");
    // The sibling leads to a device on which every write fails.
    fs::create_symlink("/dev/full", irmao_temporario(alvo, ::getpid()));
    const auto r = gravar_atomico(alvo, "[\"novo\"]");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              std::string(std::strerror(ENOSPC)) + " (os error " + std::to_string(ENOSPC) + ")");
    EXPECT_EQ(nomes_em(pasta.caminho()), std::vector<std::string>{"fila.json"});
    EXPECT_EQ(ler_arquivo(alvo), "[\"velho\"]");
}

TEST(GravacaoAtomica, IrmaoQueEPastaNaoEApagado) {
    PastaTemporaria pasta;
    const fs::path alvo = pasta.caminho() / "fila.json";
    fs::create_directories(irmao_temporario(alvo, ::getpid()));
    EXPECT_FALSE(gravar_atomico(alvo, "[]"));
    EXPECT_FALSE(fs::exists(alvo));
    EXPECT_TRUE(fs::is_directory(irmao_temporario(alvo, ::getpid())));
}

} // namespace
} // namespace vantorell
