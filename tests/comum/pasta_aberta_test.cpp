/*
 * Exercises file and folder operations that take an already opened folder plus an entry name, and
 * checks that they act on the entry itself rather than on what a link there leads to. The tests
 * plant links, FIFOs and old files in a work folder, open it through Cenario, run the operations
 * and compare whole-tree listings with the expected ones. A second folder, the sentinel, is the
 * target of the planted links, so a followed link shows up as a change there.
 */
#include "apoio/arvore_teste.hpp"
#include "apoio/home_temporario.hpp"
#include "comum/pasta_aberta.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::Arvore;
using teste::escrever_arquivo;
using teste::ler_arquivo;
using teste::ler_arvore;
using teste::PastaTemporaria;

// A folder to work in and a sentinel folder with one file that nothing may touch.
struct Cenario {
    // Declaration order matters: both paths below are built from temp, so it must be initialised
    // before them.
    PastaTemporaria temp;
    fs::path trabalho = temp.caminho() / "trabalho";
    fs::path sentinela = temp.caminho() / "sentinela";
    Cenario() {
        fs::create_directories(trabalho);
        escrever_arquivo(sentinela / "guardado", "intocado");
    }
    [[nodiscard]] PastaAberta abrir() const {
        auto pasta = abrir_pasta(trabalho);
        EXPECT_TRUE(pasta.has_value());
        return std::move(*pasta);
    }
    // Listings map a relative path to "mode:bytes", or to "dir" for a folder. Comparing the whole
    // map catches an added or deleted sentinel file as well as changed bytes or mode.
    [[nodiscard]] Arvore sentinela_intacta() const { return Arvore{{"guardado", "0644:intocado"}}; }
};

TEST(PastaAberta, RemoverSeExistir) {
    Cenario c;
    escrever_arquivo(c.trabalho / "Foo.plugin/Contents/MacOS/Foo", "x");
    escrever_arquivo(c.trabalho / "Foo.plugin/Contents/Info.plist", "y");
    // A link inside the tree being removed: a recursive removal that followed it would delete
    // "guardado" in the sentinel.
    fs::create_directory_symlink(c.sentinela, c.trabalho / "Foo.plugin/Contents/link");
    fs::create_directory_symlink(c.sentinela, c.trabalho / "Bar.plugin");
    escrever_arquivo(c.trabalho / "solto", "z");
    ASSERT_EQ(::mkfifo((c.trabalho / "fifo").c_str(), 0600), 0);
    const PastaAberta pasta = c.abrir();

    // "ausente" was not created: removing a name that is not there counts as success.
    for (const char* nome : {"Foo.plugin", "Bar.plugin", "solto", "fifo", "ausente"}) {
        EXPECT_TRUE(remover_se_existir(pasta, nome).has_value()) << nome;
    }
    EXPECT_EQ(ler_arvore(c.trabalho), Arvore{});
    EXPECT_EQ(ler_arvore(c.sentinela), c.sentinela_intacta());

    // A name must be one plain component. "." and ".." would mean the folder itself or its parent,
    // and "a/b" would reach below it.
    for (const char* ruim : {"", ".", "..", "a/b"}) {
        EXPECT_EQ(remover_se_existir(pasta, ruim).error().value(), EINVAL) << ruim;
    }
}

TEST(PastaAberta, SubpastasNaoSeguemLinks) {
    Cenario c;
    fs::create_directory_symlink(c.sentinela, c.trabalho / "link");
    escrever_arquivo(c.trabalho / "arquivo", "x");
    fs::create_directories(c.trabalho / "pasta");
    const PastaAberta pasta = c.abrir();

    // The link leads to a real folder, yet both calls refuse it with ELOOP, which keeps it
    // distinct from the ENOTDIR of a regular file.
    EXPECT_EQ(abrir_subpasta(pasta, "link").error().value(), ELOOP);
    EXPECT_EQ(criar_e_abrir_subpasta(pasta, "link").error().value(), ELOOP);
    EXPECT_EQ(abrir_subpasta(pasta, "arquivo").error().value(), ENOTDIR);
    EXPECT_EQ(criar_e_abrir_subpasta(pasta, "arquivo").error().value(), ENOTDIR);
    EXPECT_EQ(abrir_subpasta(pasta, "ausente").error().value(), ENOENT);
    EXPECT_TRUE(abrir_subpasta(pasta, "pasta").has_value());
    auto nova = criar_e_abrir_subpasta(pasta, "nova");
    ASSERT_TRUE(nova.has_value());
    EXPECT_TRUE(gravar_arquivo_novo(*nova, "f", "dentro", 0644).has_value());
    EXPECT_EQ(ler_arquivo(c.trabalho / "nova/f"), "dentro");

    // A folder of this call's own making only: whatever stands at the name is refused.
    for (const char* existente : {"link", "arquivo", "pasta"}) {
        EXPECT_EQ(criar_subpasta_nova(pasta, existente).error().value(), EEXIST) << existente;
    }
    EXPECT_TRUE(criar_subpasta_nova(pasta, "outra", 0700).has_value());
    struct stat st {};
    // lstat looks at the entry itself, and the 07777 mask drops the file type bits, so exactly
    // 0700 must remain.
    ASSERT_EQ(::lstat((c.trabalho / "outra").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700U);

    // The link is reported as a link even though its target is a folder. A regular file falls
    // under "outro".
    EXPECT_EQ(tipo_da_entrada(pasta, "link"), TipoEntrada::link);
    EXPECT_EQ(tipo_da_entrada(pasta, "arquivo"), TipoEntrada::outro);
    EXPECT_EQ(tipo_da_entrada(pasta, "pasta"), TipoEntrada::pasta);
    EXPECT_EQ(tipo_da_entrada(pasta, "ausente"), TipoEntrada::ausente);
    EXPECT_EQ(ler_arvore(c.sentinela), c.sentinela_intacta());
}

// Whatever stands at a file's name beforehand, the file written is a new one: a link, a hard
// link or a FIFO planted there is replaced, and what it pointed at keeps its bytes.
TEST(PastaAberta, GravacoesNaoEscrevemEmArquivoPlantado) {
    using Gravar = std::expected<void, std::error_code> (*)(const PastaAberta&, std::string_view,
                                                            std::string_view, mode_t);
    for (Gravar gravar : {&gravar_arquivo_novo}) {
        Cenario c;
        fs::create_symlink(c.sentinela / "guardado", c.trabalho / "link");
        // The target does not exist. A write that followed this link would create "novo" in the
        // sentinel and add an entry to its listing.
        fs::create_symlink(c.sentinela / "novo", c.trabalho / "pendurado");
        // Shares its inode with the sentinel's file, so truncating or writing in place would
        // change "guardado" without any link being followed.
        fs::create_hard_link(c.sentinela / "guardado", c.trabalho / "duro");
        ASSERT_EQ(::mkfifo((c.trabalho / "fifo").c_str(), 0600), 0);
        // Longer than "novo", so writing over it without truncation would leave old bytes at the
        // end.
        escrever_arquivo(c.trabalho / "velho", "antigo conteúdo mais longo");
        const PastaAberta pasta = c.abrir();
        for (const char* nome : {"link", "pendurado", "duro", "fifo", "velho", "novo"}) {
            // The mode includes the set-user-ID bit, which must survive into the "4755" of the
            // listing.
            ASSERT_TRUE(gravar(pasta, nome, "novo", 04755).has_value()) << nome;
        }
        Arvore esperada;
        for (const char* nome : {"link", "pendurado", "duro", "fifo", "velho", "novo"}) {
            esperada[nome] = "4755:novo";
        }
        EXPECT_EQ(ler_arvore(c.trabalho), esperada);
        EXPECT_EQ(ler_arvore(c.sentinela), c.sentinela_intacta());
    }
}

TEST(PastaAberta, GravacaoSobrePastaFalha) {
    Cenario c;
    // Writing a file below "versao.txt" makes that name a folder with content, which a file cannot
    // replace.
    escrever_arquivo(c.trabalho / "versao.txt/dentro", "x");
    const PastaAberta pasta = c.abrir();
    EXPECT_FALSE(gravar_arquivo_novo(pasta, "versao.txt", "1.0", 0644).has_value());
    // Nothing left beside the folder by the failed write.
    EXPECT_EQ(ler_arvore(c.trabalho),
              (Arvore{{"versao.txt", "dir"}, {"versao.txt/dentro", "0644:x"}}));
}

TEST(PastaAberta, RenomearEPastaVazia) {
    Cenario c;
    escrever_arquivo(c.trabalho / "a/f", "x");
    fs::create_directories(c.trabalho / "vazia");
    const PastaAberta pasta = c.abrir();
    EXPECT_TRUE(renomear(pasta, "a", "b").has_value());
    // "a" went away with the first rename, so the same source now gives ENOENT.
    EXPECT_EQ(renomear(pasta, "a", "c").error().value(), ENOENT);
    EXPECT_EQ(renomear(pasta, "b", "../fora").error().value(), EINVAL);
    // "b" still holds "f" and must stay, while "vazia" goes. The calls' results are not looked at;
    // the listing decides.
    remover_pasta_se_vazia(pasta, "b");
    remover_pasta_se_vazia(pasta, "vazia");
    EXPECT_EQ(ler_arvore(c.trabalho), (Arvore{{"b", "dir"}, {"b/f", "0644:x"}}));
}

} // namespace
} // namespace vantorell
