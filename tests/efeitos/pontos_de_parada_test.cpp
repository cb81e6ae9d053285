// Sudden death after every file step of the install helper mode (extraction and commit of an
// effect's bundles): each bundle stays whole at the old or the new version, and the next run
// clears what was left and installs the new version.

#include "ajudante_teste.hpp"
#include "apoio/parada_no_passo.hpp"
#include "efeitos/modos_ajudante.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace teste;

// Records the old and new trees from one undisturbed run, then hands the stop-point driver three
// callbacks: one to reset the folder, one to run the install and one to judge what an interrupted
// run left behind.
TEST(PontosDeParada, EfetivarTrocasDoEfeito) {
    CenarioAjudante c;
    const fs::path efeito = c.efeito("Brilho");
    auto velho = [&](const std::string& tronco) {
        escrever_arquivo(efeito / (tronco + ".plugin/Contents/MacOS/" + tronco), "velho");
        // A second file in the old bundle makes a half-removed one differ from the recorded old
        // tree.
        escrever_arquivo(efeito / (tronco + ".plugin/Contents/Velho"), "sai");
    };
    auto entradas = bundle_completo("Foo");
    for (auto& e : bundle_completo("Bar")) {
        entradas.push_back(e);
    }
    const auto pacote = c.pacote("brilho.zip", entradas);
    const std::vector<std::string> argumentos = [&] {
        std::vector<std::string> a = {"vantorell", "--efeito-instalar"};
        for (auto& g : c.grupo(pacote, "Brilho", "2.0", "Foo.aex,Bar.aex")) {
            a.push_back(g);
        }
        return a;
    }();
    auto preparar = [&] {
        // Clearing the whole effect folder keeps the leftovers of one interrupted run out of the
        // next.
        fs::remove_all(efeito);
        velho("Foo");
        velho("Bar");
        escrever_arquivo(efeito / "versao.txt", "1.0");
    };
    preparar();
    const Arvore foo_velho = ler_arvore(efeito / "Foo.plugin");
    const Arvore bar_velho = ler_arvore(efeito / "Bar.plugin");
    // The status becomes text, and "0" stands for success both here and in the check after a stop.
    auto operacao = [&] {
        return std::to_string(static_cast<int>(modo_instalar_efeitos(c.raiz, argumentos)));
    };
    ASSERT_EQ(operacao(), "0");
    const Arvore depois = ler_arvore(efeito);
    const Arvore foo_novo = ler_arvore(efeito / "Foo.plugin");
    const Arvore bar_novo = ler_arvore(efeito / "Bar.plugin");
    // If old and new were equal, the check below could not tell a replaced bundle from an
    // untouched one.
    ASSERT_NE(foo_novo, foo_velho);

    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        // Both trees are read before the install runs again, since that run changes them. The
        // bundles are judged one by one, so a new Foo beside an old Bar is allowed.
        const Arvore foo = ler_arvore(efeito / "Foo.plugin");
        const Arvore bar = ler_arvore(efeito / "Bar.plugin");
        if (foo != foo_velho && foo != foo_novo) {
            problemas.push_back("Foo.plugin is neither the old nor the new bundle");
        }
        if (bar != bar_velho && bar != bar_novo) {
            problemas.push_back("Bar.plugin is neither the old nor the new bundle");
        }
        if (operacao() != "0") {
            problemas.push_back("the next run of the helper failed");
            return problemas;
        }
        // Comparing the whole folder with the undisturbed result also catches staged or backup
        // folders left behind.
        if (ler_arvore(efeito) != depois) {
            problemas.push_back("after the next run the effect folder is not the new version "
                                "alone");
        }
        return problemas;
    };
    const Placar placar = percorrer_pontos_de_parada("efeito", preparar, operacao, conferir);
    // Without this, a driver that found no stop points would let the test pass with nothing
    // checked.
    EXPECT_GT(placar.pontos, 0U);
    EXPECT_EQ(placar.quebradas, 0U) << placar.resumo();
}

} // namespace
} // namespace vantorell
