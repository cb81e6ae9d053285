/*
 * Builds small zip archives on disk and runs them through the package code in three stages:
 * checking the entries against the expected effect names, reading the file into a sealed copy, and
 * extracting under size limits. The check and the extraction work on an open file descriptor,
 * while the sealed copy is read from a path. Refusals are compared by their exact text or code, so
 * rewording a message breaks these tests. Each test creates its own temporary folder where it
 * needs files, and nothing carries over between cases.
 */
#include "apoio/home_temporario.hpp"
#include "apoio/zip_escritor.hpp"
#include "efeitos/leitura_do_pacote.hpp"
#include "efeitos/pacote_efeito.hpp"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vantorell {
namespace {

using namespace teste;
using Lista = std::vector<std::string>;

// Takes one case from entries to verdict: writes the archive, opens it read-only and checks it
// against the names. The error is a std::string held by value, so the result stays usable after
// the descriptor is closed.
std::expected<void, std::string> conferir(const std::vector<EntradaZipTeste>& entradas,
                                          const Lista& nomes) {
    PastaTemporaria temp;
    const auto caminho = temp.caminho() / "p.zip";
    gravar_zip(caminho, entradas);
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    auto r = conferir_pacote_efeito(fd, nomes);
    ::close(fd);
    return r;
}

TEST(PacoteEfeito, NomeSeguro) {
    // The verdicts follow the depth reached while walking the path: "a/b/../../c" goes 1, 2, 1, 0,
    // 1 and never climbs above the root, so it passes. A backslash is an ordinary character, which
    // makes "a\\..\\..\\b" a single component.
    for (const char* bom :
         {"a", "a/../b", "a/b/../../c", "./a", "a//b", "..a", "a/..b", "a\\..\\..\\b"}) {
        EXPECT_TRUE(nome_seguro_no_pacote(bom)) << bom;
    }
    // "a/../../b" goes 1, 0, -1 and fails at the second "..", even though it ends on a plain name.
    // In "a/./../.." the "." leaves the depth alone, so the last ".." still climbs out.
    for (const char* ruim : {"/a", "..", "../a", "a/../../b", "a/./../.."}) {
        EXPECT_FALSE(nome_seguro_no_pacote(ruim)) << ruim;
    }
    EXPECT_FALSE(nome_seguro_no_pacote(std::string("a\0b", 3)));
}

TEST(PacoteEfeito, TextosDaConferencia) {
    const auto exe = [](const std::string& caminho) {
        return zip_arquivo(caminho, "x");
    };
    // An entry marked as made on DOS and carrying no Unix mode must still pass, so the check
    // cannot depend on mode bits being present.
    auto dos = zip_arquivo("Foo.plugin/Contents/MacOS/Foo", "x");
    dos.sistema = zip_sistema_dos;
    dos.modo_unix.reset();
    auto cifrado = exe("Foo.plugin/Contents/MacOS/Foo");
    // Bit 0 of a zip entry's flags marks it as encrypted. The name stays valid, so the refusal can
    // only come from the flag.
    cifrado.flags = 1;
    auto quebrado = exe("Foo.plugin/Contents/MacOS/Foo");
    quebrado.cabecalho_local_quebrado = true;
    struct Caso {
        std::vector<EntradaZipTeste> entradas;
        Lista nomes;
        std::string erro; // empty: passes
    };
    // The bundle folder matches its .aex name without regard to case, but the executable inside
    // must match exactly: FOO.PLUGIN with MacOS/Foo passes, while MacOS/FOO counts as a missing
    // Foo.plugin. A wrapping folder such as Pacote/ is accepted. Stray files are judged by kind: a
    // .TXT, a .bat and the listed effect's own .AEX are tolerated, but a .pdf or an unlisted .aex
    // or .plugin is refused. The symlink row has a harmless name and is still reported as an
    // unsafe one.
    const std::vector<Caso> casos = {
        {{exe("Foo.plugin/Contents/MacOS/Foo")}, {"Foo.aex"}, ""},
        {{exe("FOO.PLUGIN/Contents/MacOS/Foo")}, {"Foo.aex"}, ""},
        {{exe("Pacote/Foo.plugin/Contents/MacOS/Foo"), exe("Bar.plugin/Contents/MacOS/Bar")},
         {"Foo.aex", "Bar.aex"},
         ""},
        {{exe("a/../Foo.plugin/Contents/MacOS/Foo")}, {"Foo.aex"}, ""},
        {{dos}, {"Foo.aex"}, ""},
        {{zip_pasta("Foo.plugin/"), zip_pasta("Outra/"), exe("Foo.plugin/Contents/MacOS/Foo"),
          exe("LEIAME.TXT"), exe("x/instalar.bat"), exe("foo.AEX")},
         {"Foo.aex"},
         ""},
        {{exe("FOO.PLUGIN/Contents/MacOS/FOO")}, {"Foo.aex"}, "falta Foo.plugin no pacote"},
        {{exe("Foo.plugin/Contents/MacOS/Foo")},
         {"Foo.aex", "Bar.aex"},
         "falta Bar.plugin no pacote"},
        {{exe("Foo.plugin/Resources/x"), exe("Foo.plugin/Contents/MacOS/Foo")},
         {"Foo.aex"},
         "Foo.plugin/Resources/x não pertence a um pacote de efeito"},
        {{exe("Foo.plugin/Contents/MacOS/Foo"), exe("Bar.aex")},
         {"Foo.aex"},
         "Bar.aex não faz parte deste efeito"},
        {{exe("Foo.plugin/Contents/MacOS/Foo"), exe("Baz.plugin/Contents/MacOS/Baz")},
         {"Foo.aex"},
         "Baz.plugin não faz parte deste efeito"},
        {{exe("Foo.plugin/Contents/MacOS/Foo"), exe("docs/manual.pdf")},
         {"Foo.aex"},
         "manual.pdf não pertence a um pacote de efeito"},
        {{exe("Foo.plugin/Contents/MacOS/Foo"), exe("../x.txt")},
         {"Foo.aex"},
         "nome de arquivo inseguro no pacote: ../x.txt"},
        {{exe("/x.txt"), exe("Foo.plugin/Contents/MacOS/Foo")},
         {"Foo.aex"},
         "nome de arquivo inseguro no pacote: /x.txt"},
        {{zip_link("Foo.plugin/Contents/MacOS/Foo", "/bin/sh")},
         {"Foo.aex"},
         "nome de arquivo inseguro no pacote: Foo.plugin/Contents/MacOS/Foo"},
        {{cifrado}, {"Foo.aex"}, "pacote corrompido"},
        {{quebrado}, {"Foo.aex"}, "pacote corrompido"},
    };
    for (const Caso& c : casos) {
        const auto r = conferir(c.entradas, c.nomes);
        if (c.erro.empty()) {
            // GoogleTest evaluates the streamed message only when the expectation fails, so
            // r.error() is never read while r holds a value.
            EXPECT_TRUE(r.has_value()) << c.entradas.front().nome << ": " << r.error();
        } else {
            EXPECT_EQ(r, std::unexpected(c.erro)) << c.entradas.front().nome;
        }
    }
}

TEST(PacoteEfeito, NaoEZip) {
    PastaTemporaria temp;
    // The text starts with the letters "PK" like a real archive, so looking at the first two bytes
    // alone would not be enough to refuse it.
    escrever_arquivo(temp.caminho() / "x.zip", "PK nada");
    const int fd = ::open((temp.caminho() / "x.zip").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(conferir_pacote_efeito(fd, Lista{"Foo.aex"}),
              std::unexpected(std::string("o pacote não é um zip válido")));
    ::close(fd);
}

// The helper's copy of a package cannot change once read, not even through its own descriptor.
TEST(PacoteEfeito, CopiaLacrada) {
    PastaTemporaria temp;
    const std::string bytes = montar_zip({zip_arquivo("a.txt", "conteudo")});
    escrever_arquivo(temp.caminho() / "p.zip", bytes);
    auto lido = ler_pacote_lacrado(temp.caminho() / "p.zip");
    ASSERT_TRUE(lido.has_value());
    EXPECT_EQ(lido->sha256.size(), 64u);
    // Replacing the file after the read shows that the copy has its own bytes and does not follow
    // the path.
    escrever_arquivo(temp.caminho() / "p.zip", "trocado depois");
    // The buffer is 10 bytes larger than the package, so a read that returns exactly bytes.size()
    // also proves that nothing follows the content.
    std::string copia(bytes.size() + 10, '\0');
    EXPECT_EQ(::pread(lido->copia.descritor(), copia.data(), copia.size(), 0),
              static_cast<ssize_t>(bytes.size()));
    copia.resize(bytes.size());
    EXPECT_EQ(copia, bytes);
    EXPECT_EQ(::pwrite(lido->copia.descritor(), "x", 1, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::ftruncate(lido->copia.descritor(), 0), -1);
}

// The caps on what one package may write, on the entries' declared sizes: each entry, and the
// sum of the entries written. Past either, the package is refused before the entry that goes
// past is written, and the installed bundle is left as it was.
TEST(PacoteEfeito, LimitesDaExtracao) {
    // Two entries of 600 bytes make 1200 in total, which places the limits below exactly at or
    // just under what the package needs.
    const std::string binario(600, 'a');
    const std::string dados(600, 'b');
    struct Caso {
        LimitesEfeito limites;
        bool extrai;
    };
    // Both limits are inclusive: 600 per entry and 1200 in total extracts. With 599 the first
    // entry is already too large; with a total of 1199 or 600 the first entry fits and the second
    // brings the sum to 1200, past the limit.
    const Caso casos[] = {
        {{.por_entrada = 600, .extraido = 1200}, true},
        {{.por_entrada = 599, .extraido = 1200}, false},
        {{.por_entrada = 1000, .extraido = 1199}, false},
        {{.por_entrada = 1000, .extraido = 600}, false},
    };
    for (const auto& c : casos) {
        const auto rotulo = ::testing::Message() << "por entrada " << c.limites.por_entrada
                                                 << ", no total " << c.limites.extraido;
        PastaTemporaria temp;
        const auto pacote = temp.caminho() / "p.zip";
        gravar_zip(pacote, {zip_arquivo("Foo.plugin/Contents/MacOS/Foo", binario),
                            zip_arquivo("Foo.plugin/Contents/Resources/dados", dados)});
        const auto efeito = temp.caminho() / "efeito";
        // A bundle is already installed before extraction, so the test can tell whether extraction
        // touches it.
        escrever_arquivo(efeito / "Foo.plugin" / "Contents" / "MacOS" / "Foo", "instalado");
        const int fd = ::open(pacote.c_str(), O_RDONLY | O_CLOEXEC);
        auto zip = ZipLeitor::abrir(fd);
        ASSERT_TRUE(zip) << rotulo;
        auto pasta = abrir_pasta(efeito);
        ASSERT_TRUE(pasta) << rotulo;
        const Lista nomes{"Foo.aex"};
        const auto r = extrair_efeitos(*zip, nomes, *pasta, c.limites);
        ::close(fd);
        // New content goes to a sibling folder ending in ".novo", which is why the installed
        // executable must read "instalado" after success and refusal alike.
        const auto novo = efeito / "Foo.plugin.novo" / "Contents";
        EXPECT_EQ(ler_arquivo(efeito / "Foo.plugin" / "Contents" / "MacOS" / "Foo"), "instalado")
            << rotulo;
        if (c.extrai) {
            ASSERT_TRUE(r) << rotulo;
            EXPECT_EQ(ler_arquivo(novo / "MacOS" / "Foo"), binario) << rotulo;
            EXPECT_EQ(ler_arquivo(novo / "Resources" / "dados"), dados) << rotulo;
        } else {
            EXPECT_EQ(r, std::unexpected(codigo_pacote_recusado)) << rotulo;
            // The second entry must be absent in every refused case, whether the first or the
            // second entry went past a limit.
            EXPECT_FALSE(std::filesystem::exists(novo / "Resources" / "dados")) << rotulo;
        }
    }
}

} // namespace
} // namespace vantorell
