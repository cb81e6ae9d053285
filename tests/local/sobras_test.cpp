/*
 * Exercises the removal of hidden leftover folders that sit beside an installed copy, first for
 * one bundle and then for everything in a folder. A leftover's name carries the pid of its maker,
 * so the first test mixes names with a dead pid, a live one and its own, runs the clean-up and
 * compares the names that remain. The second puts a symlink where the folder should be and checks
 * that the target keeps its contents.
 */
#include "apoio/home_temporario.hpp"
#include "apoio_pastas.hpp"
#include "local/mover.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::criar_copia;
using teste::escrever_arquivo;
using teste::nomes_em;
using teste::PastaTemporaria;

constexpr const char* hex = "0123456789abcdef";

// For example, sobra("x", "anterior", 42) gives ".x.anterior-42-0123456789abcdef".
std::string sobra(const std::string& nome, std::string_view marca, pid_t pid) {
    return "." + nome + "." + std::string(marca) + "-" + std::to_string(pid) + "-" + hex;
}

TEST(LimparSobras, SoAsDeUmProcessoQueJaNaoExiste) {
    PastaTemporaria raiz;
    const fs::path pasta = raiz.caminho() / "anterior";
    const pid_t morto = teste::pid_morto();
    // The parent gives a pid that is running and is not ours, without starting a child.
    const pid_t vivo = ::getppid();
    const std::string bundle = "com.vantorell.painel";
    criar_copia(pasta / bundle, "1.0.0");
    const std::vector<std::string> somem = {sobra(bundle, "anterior", morto),
                                            sobra(bundle, "copia", morto),
                                            sobra(bundle, "removendo", morto)};
    const std::vector<std::string> ficam = {
        sobra(bundle, "anterior", vivo),                 // its maker may still be at work
        sobra(bundle, "anterior", ::getpid()),           // this process's own
        sobra(bundle, "guardada", morto),                // not a name this program makes
        sobra("com.vantorell.outro", "anterior", morto), // another folder's
        "." + bundle + ".anterior-" + std::to_string(morto) + "-curto",
        "." + bundle + ".anterior-x" + std::to_string(morto) + "-" + hex,
    };
    for (const auto& n : somem) {
        criar_copia(pasta / n, "0.9.0", bundle);
    }
    for (const auto& n : ficam) {
        escrever_arquivo(pasta / n, "x");
    }
    limpar_sobras(pasta / bundle);
    std::vector<std::string> esperado = ficam;
    esperado.push_back(bundle);
    // The bundle was appended last, and vectors compare element by element, so the order has to be
    // settled first.
    std::sort(esperado.begin(), esperado.end());
    EXPECT_EQ(nomes_em(pasta), esperado);

    // The whole folder: the other folder's spare goes too.
    limpar_sobras_da_pasta(pasta);
    std::erase(esperado, sobra("com.vantorell.outro", "anterior", morto));
    EXPECT_EQ(nomes_em(pasta), esperado);
}

TEST(LimparSobras, NaoSegueUmLinkNoLugarDaPasta) {
    PastaTemporaria raiz;
    const fs::path alheia = raiz.caminho() / "alheia";
    // A dead maker's pid makes this a name the clean-up would delete in a real folder, so its
    // survival shows that the link was not followed.
    const std::string nome = sobra("x", "anterior", teste::pid_morto());
    escrever_arquivo(alheia / nome, "de outro");
    fs::create_directory_symlink(alheia, raiz.caminho() / "guarda");
    limpar_sobras_da_pasta(raiz.caminho() / "guarda");
    EXPECT_TRUE(fs::exists(alheia / nome));
}

} // namespace
} // namespace vantorell
