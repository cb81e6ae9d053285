/*
 * Tests the atomic file write: data goes to a temporary sibling next to the target, which is then
 * renamed over it. The tests fix the sibling's name, then make each stage fail in turn: creating
 * the folders, drawing a free name, writing and renaming. After a failure they check the error
 * text, that the old content is intact and that the writer's own sibling is gone. Where a
 * particular name must collide, gravar_atomico_sorteando receives a chosen number source in place
 * of the system's.
 */
#include "apoio/home_temporario.hpp"
#include "comum/gravacao_atomica.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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
    // Directory order is unspecified, so the names are sorted before tests compare them with fixed
    // lists.
    std::ranges::sort(nomes);
    return nomes;
}

// The sibling keeps the folder and stem, and its last extension gives way to .tmp- and the number
// as 16 lower-case hex digits. For example, 812 is 0x32c and is padded with zeros to
// 000000000000032c. In dois.pontos.json only .json is dropped.
TEST(GravacaoAtomica, NomeDoIrmao) {
    struct Caso {
        const char* alvo;
        std::uint64_t sorteio;
        const char* irmao;
    };
    for (const Caso c :
         {Caso{"/a/fila.json", 812, "/a/fila.tmp-000000000000032c"},
          Caso{"/a/conferir.json", 0, "/a/conferir.tmp-0000000000000000"},
          Caso{"presenca.json", 0xfedcba9876543210u, "presenca.tmp-fedcba9876543210"},
          Caso{"/a/semextensao", 1, "/a/semextensao.tmp-0000000000000001"},
          Caso{"/a/dois.pontos.json", ~std::uint64_t{0}, "/a/dois.pontos.tmp-ffffffffffffffff"}}) {
        EXPECT_EQ(irmao_temporario(c.alvo, c.sorteio), fs::path(c.irmao)) << c.alvo;
    }
}

TEST(GravacaoAtomica, CriaPastasESubstitui) {
    PastaTemporaria pasta;
    const fs::path alvo = pasta.caminho() / "x" / "y" / "fila.json";
    // Neither x nor y exists yet, so the write has to create both before it can place the sibling.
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
    // A folder cannot be created below a regular file. Only the form of the message is checked
    // here, not which system error it carries.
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
    // Renaming a file over a folder fails with EISDIR, and the message is the system's text
    // followed by the number in parentheses.
    const std::string esperado =
        std::string(std::strerror(EISDIR)) + " (os error " + std::to_string(EISDIR) + ")";
    EXPECT_EQ(r.error(), esperado);
    EXPECT_EQ(nomes_em(pasta.caminho()), std::vector<std::string>{"conferir.json"});
    EXPECT_TRUE(fs::is_directory(alvo / "dentro"));
}

// Lowers the file size limit for the test's life, so every write past it fails (EFBIG).
class LimiteDeTamanho {
public:
    explicit LimiteDeTamanho(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &anterior_);
        // By default SIGXFSZ ends the process when a write passes the limit. It is ignored before
        // the limit drops, so that write returns EFBIG instead.
        sinal_anterior_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit novo = anterior_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        novo.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &novo) == 0;
    }
    // Restores in reverse order: the limit goes back up while the signal is still ignored, so no
    // write in between can end the process.
    ~LimiteDeTamanho() {
        ::setrlimit(RLIMIT_FSIZE, &anterior_);
        std::signal(SIGXFSZ, sinal_anterior_);
    }
    // A copy would restore the process-wide settings a second time, possibly while another
    // instance still relies on the lower limit.
    LimiteDeTamanho(const LimiteDeTamanho&) = delete;
    LimiteDeTamanho& operator=(const LimiteDeTamanho&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

private:
    rlimit anterior_{};
    void (*sinal_anterior_)(int) = nullptr;
    bool ok_ = false;
};

TEST(GravacaoAtomica, EscritaFalhaRemoveOIrmao) {
    PastaTemporaria pasta;
    const fs::path alvo = pasta.caminho() / "fila.json";
    // The old content is nine bytes, so it must be written before the limit of four applies.
    escrever_arquivo(alvo, "[\"velho\"]");
    // Declared outside the block so the result outlives the limit. The checks below then run with
    // the old limit back, and any output they send to a file is not cut off.
    std::expected<void, std::string> r;
    {
        const LimiteDeTamanho limite(4);
        ASSERT_TRUE(limite.ok());
        // The first four bytes may still reach the sibling before a write fails, so a partly
        // written file can be there to clean up.
        r = gravar_atomico(alvo, "[\"novo e bem mais longo que quatro bytes\"]");
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              std::string(std::strerror(EFBIG)) + " (os error " + std::to_string(EFBIG) + ")");
    EXPECT_EQ(nomes_em(pasta.caminho()), std::vector<std::string>{"fila.json"});
    EXPECT_EQ(ler_arquivo(alvo), "[\"velho\"]");
}

TEST(GravacaoAtomica, EntradaPlantadaNoNomeDoIrmao) {
    // Whatever sits at the first drawn name is left alone, followed nowhere, and the write
    // goes through the next draw.
    struct Caso {
        const char* nome;
        std::function<void(const fs::path& irmao, const fs::path& fora)> plantar;
    };
    const Caso casos[] = {
        {"link para arquivo de fora",
         [](const fs::path& i, const fs::path& fora) {
             fs::create_symlink(fora, i);
         }},
        {"link para nome de fora ainda inexistente",
         [](const fs::path& i, const fs::path& fora) {
             fs::create_symlink(fora.parent_path() / "criado", i);
         }},
        {"link para /dev/full",
         [](const fs::path& i, const fs::path&) {
             fs::create_symlink("/dev/full", i);
         }},
        {"FIFO",
         [](const fs::path& i, const fs::path&) {
             ASSERT_EQ(::mkfifo(i.c_str(), 0600), 0);
         }},
        {"pasta",
         [](const fs::path& i, const fs::path&) {
             fs::create_directories(i / "d");
         }},
        {"arquivo",
         [](const fs::path& i, const fs::path&) {
             escrever_arquivo(i, "de outro");
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria app;
        PastaTemporaria outra;
        // fora lives in a folder of its own, so a file created through the dangling link would
        // show up there as criado.
        const fs::path fora = outra.caminho() / "alvo-de-fora";
        escrever_arquivo(fora, "intocado");
        const fs::path alvo = app.caminho() / "fila.json";
        escrever_arquivo(alvo, "[\"velho\"]");
        // The entry is planted at the name that draw 7 produces, fila.tmp-0000000000000007.
        const fs::path plantado = irmao_temporario(alvo, 7);
        c.plantar(plantado, fora);
        std::uint64_t proximo = 7;
        ASSERT_TRUE(gravar_atomico_sorteando(alvo, "[\"novo\"]", [&] { return proximo++; }));
        // Draw 7 hits the planted entry and draw 8 is free. The counter therefore ends at 9, which
        // proves exactly two draws.
        EXPECT_EQ(proximo, 9u);
        EXPECT_EQ(ler_arquivo(alvo), "[\"novo\"]");
        EXPECT_FALSE(fs::is_symlink(alvo));
        // symlink_status looks at the entry itself. A plain exists would follow the dangling link
        // and report it as missing.
        EXPECT_TRUE(fs::exists(fs::symlink_status(plantado)));
        // The planted entry is the only extra name, so the sibling from draw 8 was renamed and not
        // left behind. The order holds because json sorts before tmp.
        EXPECT_EQ(nomes_em(app.caminho()),
                  (std::vector<std::string>{"fila.json", plantado.filename().string()}));
        EXPECT_EQ(ler_arquivo(fora), "intocado");
        EXPECT_EQ(nomes_em(outra.caminho()), std::vector<std::string>{"alvo-de-fora"});
    }
}

TEST(GravacaoAtomica, TodosOsSorteiosOcupados) {
    PastaTemporaria pasta;
    const fs::path alvo = pasta.caminho() / "fila.json";
    escrever_arquivo(alvo, "[\"velho\"]");
    escrever_arquivo(irmao_temporario(alvo, 3), "ocupado");
    int sorteios = 0;
    // This source returns 3 every time, so each draw meets the occupied name. The writer must try
    // more than once yet give up before 100 draws, reporting EEXIST.
    const auto r = gravar_atomico_sorteando(alvo, "[]", [&] {
        ++sorteios;
        return std::uint64_t{3};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              std::string(std::strerror(EEXIST)) + " (os error " + std::to_string(EEXIST) + ")");
    EXPECT_GT(sorteios, 1);
    EXPECT_LT(sorteios, 100);
    EXPECT_EQ(ler_arquivo(alvo), "[\"velho\"]");
    // The occupied file belongs to someone else, so the cleanup after failure must not remove it.
    EXPECT_EQ(ler_arquivo(irmao_temporario(alvo, 3)), "ocupado");
}

TEST(GravacaoAtomica, AlvoQueELinkESubstituidoSemSeguir) {
    // A link planted at the target's own name is replaced by the file; its target is untouched.
    PastaTemporaria pasta;
    PastaTemporaria outra;
    const fs::path fora = outra.caminho() / "passwd";
    escrever_arquivo(fora, "intocado");
    const fs::path alvo = pasta.caminho() / "presenca.json";
    fs::create_symlink(fora, alvo);
    ASSERT_TRUE(gravar_atomico(alvo, "{}"));
    // The rename replaces the link's own directory entry, so the target becomes a regular file and
    // fora is never opened for writing.
    EXPECT_FALSE(fs::is_symlink(alvo));
    EXPECT_EQ(ler_arquivo(alvo), "{}");
    EXPECT_EQ(ler_arquivo(fora), "intocado");
}

TEST(GravacaoAtomica, NomesDoSistemaVariam) {
    // Two writes in a row leave nothing behind and do not collide with a planted guess made
    // from the process id, the old predictable name.
    PastaTemporaria pasta;
    PastaTemporaria outra;
    const fs::path alvo = pasta.caminho() / "fila.json";
    const fs::path fora = outra.caminho() / "alvo";
    escrever_arquivo(fora, "intocado");
    // The process id is written in plain decimal, without the zero padding that irmao_temporario
    // applies.
    fs::create_symlink(fora, pasta.caminho() / ("fila.tmp-" + std::to_string(::getpid())));
    ASSERT_TRUE(gravar_atomico(alvo, "[\"a\"]"));
    ASSERT_TRUE(gravar_atomico(alvo, "[\"b\"]"));
    EXPECT_EQ(ler_arquivo(alvo), "[\"b\"]");
    EXPECT_EQ(ler_arquivo(fora), "intocado");
    // The two names are fila.json and the planted link; a third would be a leftover sibling.
    EXPECT_EQ(nomes_em(pasta.caminho()).size(), 2u);
}

} // namespace
} // namespace vantorell
