#include "apoio/acao_no_passo.hpp"
#include "apoio/arvore_teste.hpp"
#include "apoio/home_temporario.hpp"
#include "efeitos/trocas_efeito.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::AcaoNoPasso;
using teste::Arvore;
using teste::escrever_arquivo;
using teste::ler_arvore;
using teste::PastaTemporaria;

// Expands short names into pairs of staged and final folder: "A" gives "A.plugin.novo" and
// "A.plugin". The order of the list matters to the tests that fail partway.
std::vector<TrocaPendente> pendentes(std::initializer_list<const char*> bundles) {
    std::vector<TrocaPendente> lista;
    for (const char* b : bundles) {
        lista.push_back(TrocaPendente{std::string(b) + ".plugin.novo", std::string(b) + ".plugin"});
    }
    return lista;
}

struct Pasta {
    PastaTemporaria temp;
    fs::path efeito = temp.caminho() / "Brilho";
    fs::path sentinela = temp.caminho() / "sentinela";
    Pasta() {
        fs::create_directories(efeito);
        escrever_arquivo(sentinela / "guardado", "intocado");
    }
    void bundle(const std::string& nome, const std::string& conteudo) const {
        escrever_arquivo(efeito / nome / "Contents/MacOS/x", conteudo);
    }
    [[nodiscard]] std::expected<void, CodigoAjudante>
    efetivar(const std::vector<TrocaPendente>& lista, const AoFimDasTrocas& ao_fim = {}) const {
        auto pasta = abrir_pasta(efeito);
        EXPECT_TRUE(pasta.has_value());
        return efetivar_trocas(*pasta, lista, ao_fim);
    }
};

// The tree that bundle() should leave, with the folders listed as well, because ler_arvore reports
// them as entries of their own.
Arvore bundle_em(const std::string& nome, const std::string& conteudo) {
    return {{nome, "dir"},
            {nome + "/Contents", "dir"},
            {nome + "/Contents/MacOS", "dir"},
            {nome + "/Contents/MacOS/x", "0644:" + conteudo}};
}

Arvore unir(std::initializer_list<Arvore> partes) {
    Arvore todas;
    for (const Arvore& parte : partes) {
        // Inserting into a map keeps the first entry for a repeated path, so the parts should not
        // overlap.
        todas.insert(parte.begin(), parte.end());
    }
    return todas;
}

TEST(TrocasEfeito, TodosNoLugarSemSobras) {
    Pasta p;
    for (const char* b : {"A", "B", "C"}) {
        p.bundle(std::string(b) + ".plugin.novo", std::string("novo ") + b);
    }
    p.bundle("A.plugin", "velho A");
    p.bundle("C.plugin", "velho C");
    // A backup left by an earlier run is replaced, not kept.
    p.bundle("C.plugin.anterior", "muito velho C");
    escrever_arquivo(p.efeito / "versao.txt", "1.0");
    ASSERT_TRUE(p.efetivar(pendentes({"A", "B", "C"})).has_value());
    // A and C replace an old bundle and B arrives new. versao.txt keeps its text, since the commit
    // handles only the listed bundles.
    EXPECT_EQ(ler_arvore(p.efeito), unir({bundle_em("A.plugin", "novo A"),
                                          bundle_em("B.plugin", "novo B"),
                                          bundle_em("C.plugin", "novo C"),
                                          {{"versao.txt", "0644:1.0"}}}));
}

// The third staged bundle cannot move into place: everything is as it was before the commit.
TEST(TrocasEfeito, FalhaNoTerceiroDesfazTudo) {
    Pasta p;
    for (const char* b : {"A", "B", "C"}) {
        p.bundle(std::string(b) + ".plugin", std::string("velho ") + b);
    }
    p.bundle("A.plugin.novo", "novo A");
    p.bundle("B.plugin.novo", "novo B");
    // C's staged bundle is gone (removed under our feet): its move fails after C's bundle
    // was already moved aside.
    const Arvore antes = unir({bundle_em("A.plugin", "velho A"), bundle_em("B.plugin", "velho B"),
                               bundle_em("C.plugin", "velho C")});
    EXPECT_EQ(p.efetivar(pendentes({"A", "B", "C"})), std::unexpected(13));
    // A and B had staged copies, yet the expected tree has none: undoing the commit discards them
    // as well as restoring the old bundles.
    EXPECT_EQ(ler_arvore(p.efeito), antes);
}

// The exchange has put B's new bundle in place, but the bundle it replaced cannot go on to
// ".anterior" (a folder with a file in it stands there): the exchange is undone at once, so
// B's replaced bundle is back at its place, whole, and never deleted as a staged one; A is
// put back as well.
TEST(TrocasEfeito, AnteriorQueNaoEntraDesfazATroca) {
    Pasta p;
    for (const char* b : {"A", "B"}) {
        p.bundle(std::string(b) + ".plugin", std::string("velho ") + b);
        p.bundle(std::string(b) + ".plugin.novo", std::string("novo ") + b);
    }
    const Arvore no_caminho = {{"B.plugin.anterior", "dir"},
                               {"B.plugin.anterior/no-caminho", "0644:x"}};
    int trocas = 0;
    {
        const AcaoNoPasso plantar([&](std::string_view passo) {
            if (passo == "trocar" && ++trocas == 2) {
                escrever_arquivo(p.efeito / "B.plugin.anterior/no-caminho", "x");
            }
        });
        EXPECT_EQ(p.efetivar(pendentes({"A", "B"})), std::unexpected(13));
    }
    ASSERT_GE(trocas, 2) << "B's bundle was never exchanged";
    EXPECT_EQ(ler_arvore(p.efeito), unir({bundle_em("A.plugin", "velho A"),
                                          bundle_em("B.plugin", "velho B"), no_caminho}));
}

TEST(TrocasEfeito, SemAnteriorNaoDeixaAnterior) {
    {
        Pasta p;
        p.bundle("A.plugin.novo", "novo A");
        ASSERT_TRUE(p.efetivar(pendentes({"A"})).has_value());
        EXPECT_EQ(ler_arvore(p.efeito), bundle_em("A.plugin", "novo A"));
    }
    {
        Pasta p;
        p.bundle("A.plugin.novo", "novo A");
        // B has no staged bundle at all: the move fails and A's new bundle goes again.
        EXPECT_EQ(p.efetivar(pendentes({"A", "B"})), std::unexpected(13));
        // A had no earlier bundle to restore, so undoing it means removing the new one, which
        // leaves the folder empty.
        EXPECT_EQ(ler_arvore(p.efeito), Arvore{});
    }
}

// The step at the end runs once, when every new bundle is in place and the replaced ones
// still wait aside; its failure keeps the new bundles and is the answer. A commit that fails
// never runs it.
TEST(TrocasEfeito, PassoAoFimDasTrocas) {
    const Arvore novos = unir({bundle_em("A.plugin", "novo A"), bundle_em("B.plugin", "novo B")});
    for (const bool falha : {false, true}) {
        Pasta p;
        p.bundle("A.plugin", "velho A");
        p.bundle("A.plugin.novo", "novo A");
        p.bundle("B.plugin.novo", "novo B");
        int chamadas = 0;
        const auto r =
            p.efetivar(pendentes({"A", "B"}), [&]() -> std::expected<void, CodigoAjudante> {
                ++chamadas;
                EXPECT_EQ(ler_arvore(p.efeito),
                          unir({novos, bundle_em("A.plugin.anterior", "velho A")}));
                if (falha) {
                    return std::unexpected(15);
                }
                return {};
            });
        EXPECT_EQ(chamadas, 1);
        EXPECT_EQ(r.has_value(), !falha);
        if (falha) {
            EXPECT_EQ(r, std::unexpected(15));
        }
        EXPECT_EQ(ler_arvore(p.efeito), novos);
    }
    Pasta p;
    p.bundle("A.plugin.novo", "novo A");
    int chamadas = 0;
    EXPECT_EQ(p.efetivar(pendentes({"A", "B"}),
                         [&]() -> std::expected<void, CodigoAjudante> {
                             ++chamadas;
                             return {};
                         }),
              std::unexpected(13));
    EXPECT_EQ(chamadas, 0);
}

TEST(TrocasEfeito, LinkNoLugarDoBundle) {
    Pasta p;
    p.bundle("A.plugin", "velho A");
    p.bundle("A.plugin.novo", "novo A");
    p.bundle("B.plugin.novo", "novo B");
    // The link leads to a real folder, so code that followed it would take it for an installed
    // bundle and could alter the sentinel.
    fs::create_directory_symlink(p.sentinela, p.efeito / "B.plugin");
    EXPECT_EQ(p.efetivar(pendentes({"A", "B"})), std::unexpected(14));
    // The refused link stays exactly as it was, A is at its old content, and neither staged bundle
    // remains.
    EXPECT_EQ(ler_arvore(p.efeito), unir({bundle_em("A.plugin", "velho A"),
                                          {{"B.plugin", "link:" + p.sentinela.string()}}}));
    EXPECT_EQ(ler_arvore(p.sentinela), (Arvore{{"guardado", "0644:intocado"}}));
}

} // namespace
} // namespace vantorell
