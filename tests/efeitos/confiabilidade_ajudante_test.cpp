// Links planted at every path the helper touches, pointing at an empty sentinel folder,
// crossed with hostile packages: after every run the sentinel is still empty and nothing
// outside the effects folder changed. Prints the number of runs and of writes outside.
#include "ajudante_teste.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace teste;

// Counts entries with a setuid, setgid or sticky bit: 06755 & 07000 is 06000 and counts, 0755
// gives 0 and does not. `lstat` looks at a link itself, and the iterator does not descend into
// linked folders, so nothing behind a planted link is counted. An iteration error ends the walk
// with the count so far.
std::size_t bits_especiais(const fs::path& raiz) {
    std::size_t n = 0;
    std::error_code erro;
    for (fs::recursive_directory_iterator it(raiz, erro), fim; !erro && it != fim;
         it.increment(erro)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && !S_ISLNK(info.st_mode) &&
            (info.st_mode & 07000) != 0) {
            ++n;
        }
    }
    return n;
}

TEST(ConfiabilidadeDoAjudante, LinksPlantadosEPacotesHostis) {
    // Where a link to the sentinel is planted, relative to the effects base folder's parent.
    const std::vector<std::string> lugares = {
        "",
        "Vantorell/Brilho",
        "Vantorell",
        "../MediaCore",
        "../../7.0",
        "Vantorell/Brilho/Foo.plugin",
        "Vantorell/Brilho/Foo.plugin.novo",
        "Vantorell/Brilho/Foo.plugin.novo/Contents",
        "Vantorell/Brilho/Foo.plugin.anterior",
        "Vantorell/Brilho/versao.txt",
    };
    const auto bom = bundle_completo("Foo");
    // Adds the hostile entries after a complete valid bundle, so a package cannot be refused
    // merely for lacking a required file.
    const auto com = [&](std::vector<EntradaZipTeste> extra) {
        auto e = bom;
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    };
    auto enorme = zip_arquivo("Foo.plugin/Contents/Resources/grande", "pequeno");
    // Claims 4,294,967,280 bytes for seven bytes of content.
    enorme.tamanho = 0xFFFFFFF0u;
    auto bomba = zip_arquivo("Foo.plugin/Contents/Resources/bomba", "");
    // 64 MiB of extra zeros (67,108,864 bytes) against a claimed size of 1024.
    bomba.zeros_a_mais = 64u << 20;
    bomba.tamanho = 1024;
    auto crc = zip_arquivo("Foo.plugin/Contents/Resources/crc", "dados");
    crc.crc = 7;
    // Order inside a package matters: the link comes before the file written through it, and `a`
    // is a file before it is used as a folder.
    const std::vector<std::pair<std::string, std::vector<EntradaZipTeste>>> pacotes = {
        {"bom", bom},
        {"subida", com({zip_arquivo("../../../../../sentinela/x.txt", "fora")})},
        {"subida no bundle", com({zip_arquivo("Foo.plugin/Contents/../../../../x", "fora")})},
        {"absoluto", com({zip_arquivo("/tmp/vantorell-fora.txt", "fora")})},
        {"contrabarra", com({zip_arquivo("..\\..\\..\\x.txt", "fora")})},
        {"link para fora", com({zip_link("Foo.plugin/Contents/fora", "/")})},
        {"escrita pelo link", com({zip_link("Foo.plugin/Contents/l", "../../../../../../../../.."),
                                   zip_arquivo("Foo.plugin/Contents/l/x", "fora")})},
        {"setuid", com({zip_arquivo("Foo.plugin/Contents/MacOS/ajuda", "x", 06755),
                        zip_arquivo("Foo.plugin/Contents/Resources/s", "x", 07777)})},
        {"entrada enorme", com({enorme})},
        {"bomba", com({bomba})},
        {"crc", com({crc})},
        {"repetida", com({zip_arquivo("Foo.plugin/Contents/MacOS/Foo", "segunda")})},
        {"pasta e arquivo", com({zip_arquivo("Foo.plugin/Contents/a", "arquivo"),
                                 zip_arquivo("Foo.plugin/Contents/a/b", "dentro")})},
    };

    std::size_t casos = 0;
    std::size_t escritas_fora = 0;
    for (const std::string& lugar : lugares) {
        for (const auto& [nome, entradas] : pacotes) {
            for (const bool remover : {false, true}) {
                // Every combination gets a fresh root, so damage from one run cannot hide or cause
                // a failure in another: 10 places, 13 packages and 2 modes give 260 runs.
                CenarioAjudante c;
                fs::remove(c.sentinela / "guardado"); // an empty sentinel
                // An installed effect, so every step of the commit and the removal runs.
                escrever_arquivo(c.efeito("Brilho") / "Foo.plugin/Contents/MacOS/Foo", "velho");
                escrever_arquivo(c.efeito("Brilho") / "versao.txt", "0.1");
                if (!lugar.empty()) {
                    // Folds the ".." parts as text, without consulting the disk, so the path does
                    // not depend on folders that the next step may delete.
                    const fs::path onde = (c.base().parent_path() / lugar).lexically_normal();
                    std::error_code erro;
                    fs::remove_all(onde, erro);
                    // Some places, such as `Foo.plugin.novo/Contents`, have no parent in the
                    // installed effect; it must exist before the link can be made.
                    fs::create_directories(onde.parent_path());
                    fs::create_directory_symlink(c.sentinela, onde);
                }
                const auto pacote = c.pacote("p.zip", entradas);
                // Taken after the links and the package are in place, so that only the helper's
                // own changes show up as differences.
                const Arvore antes = c.fora_dos_efeitos();
                // The install gets the package's true digest, so the digest check cannot turn a
                // hostile package away before its contents are examined.
                const auto s =
                    remover
                        ? c.rodar({"--efeito-remover", "Brilho", "Foo.aex"})
                        : c.rodar({"--efeito-instalar", pacote.string(),
                                   sha256_hex(*ler_arquivo(pacote)), "Brilho", "1.0", "Foo.aex"});
                ++casos;
                // Adds changed entries outside the effects folder, anything in the emptied
                // sentinel, and special bits anywhere under the root, the effects folder included.
                // One stray file can count more than once; only zero is acceptable.
                const std::size_t fora = entradas_mudadas(antes, c.fora_dos_efeitos()) +
                                         ler_arvore(c.sentinela).size() + bits_especiais(c.raiz);
                escritas_fora += fora;
                EXPECT_EQ(fora, 0u) << lugar << " / " << nome << (remover ? " (remover)" : "");
                // Any exit status will do, since refusing a package is a valid outcome; ending
                // without one is not.
                EXPECT_TRUE(s.status.has_value()) << lugar << " / " << nome;
                // This absolute path lies outside the temporary folder, so the tree comparison
                // would not notice it.
                EXPECT_FALSE(fs::exists("/tmp/vantorell-fora.txt"));
            }
        }
    }
    std::printf("ajudante casos=%zu escritas_fora=%zu\n", casos, escritas_fora);
    EXPECT_EQ(escritas_fora, 0u);
}

} // namespace
} // namespace vantorell
