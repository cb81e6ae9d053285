/*
 * Covers the two steps that decide where a zip entry belongs: its path is split into plain names,
 * and the names are matched against the files an effect lists. The outcome is the index of a
 * bundle with the names that follow it, an entry outside the bundles, or an error text. Splitting
 * comes first, so the matching never sees "..", "." or empty names.
 */
#include "efeitos/entrada_do_pacote.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

using Lista = std::vector<std::string>;

// Names like ".." are dropped, not resolved: "a/../Foo.plugin" keeps "a" and does not climb. A
// backslash is an ordinary character, and an invalid byte such as FF becomes U+FFFD.
TEST(EntradaDoPacote, Componentes) {
    const std::vector<std::pair<std::string, Lista>> casos = {
        {"a/../Foo.plugin/Contents/MacOS/Foo", {"a", "Foo.plugin", "Contents", "MacOS", "Foo"}},
        {"/x/./y", {"x", "y"}},
        {"a//b/", {"a", "b"}},
        {"", {}},
        {"/", {}},
        {"../..", {}},
        {"a\\b", {"a\\b"}},
        {"\xFF"
         "a/b",
         {"\xEF\xBF\xBD"
          "a",
          "b"}},
        {"...", {"..."}},
    };
    for (const auto& [caminho, esperado] : casos) {
        EXPECT_EQ(componentes_do_caminho(caminho), esperado) << caminho;
    }
}

// A listed "Foo.aex" stands for the bundle "Foo.plugin". Case is ignored in the bundle name but
// not in "Contents", which must come right after it.
TEST(EntradaDoPacote, Classificacao) {
    const Lista nomes = {"Foo.aex", "Bar.aex"};
    struct Caso {
        std::string caminho;
        std::optional<std::size_t> bundle; // none: outside every bundle
        Lista seguintes;
        std::string erro; // non-empty: the failure text
    };
    // A name ending in ".plugin" that is not listed is an error, even ".plugin" alone, while
    // "Foo.pluginx" and "docs/.plugin.txt" are merely outside the bundles.
    const std::vector<Caso> casos = {
        {"Foo.plugin/Contents/MacOS/Foo", 0, {"Contents", "MacOS", "Foo"}, ""},
        {"FOO.PLUGIN/Contents/Info.plist", 0, {"Contents", "Info.plist"}, ""},
        {"Pacote/Bar.plugin/Contents/MacOS/Bar", 1, {"Contents", "MacOS", "Bar"}, ""},
        {"a/../Foo.plugin/Contents/x", 0, {"Contents", "x"}, ""},
        // Only the first bundle component counts; what lies inside it is just a name.
        {"Foo.plugin/Contents/Bar.plugin/x", 0, {"Contents", "Bar.plugin", "x"}, ""},
        {"LEIAME.txt", std::nullopt, {}, ""},
        {"docs/.plugin.txt", std::nullopt, {}, ""},
        {"Foo.plugin/Resources/x",
         std::nullopt,
         {},
         "Foo.plugin/Resources/x não pertence a um pacote de efeito"},
        {"Foo.plugin/contents/x",
         std::nullopt,
         {},
         "Foo.plugin/contents/x não pertence a um pacote de efeito"},
        {"x/Foo.plugin", std::nullopt, {}, "x/Foo.plugin não pertence a um pacote de efeito"},
        {"Baz.plugin/Contents/MacOS/Baz",
         std::nullopt,
         {},
         "Baz.plugin não faz parte deste efeito"},
        {"Fooo.plugin/Contents/x", std::nullopt, {}, "Fooo.plugin não faz parte deste efeito"},
        {".plugin/Contents/x", std::nullopt, {}, ".plugin não faz parte deste efeito"},
        {"Foo.pluginx/Contents/x", std::nullopt, {}, ""},
    };
    for (const Caso& c : casos) {
        const auto classe = classificar_entrada(componentes_do_caminho(c.caminho), nomes);
        if (!c.erro.empty()) {
            ASSERT_FALSE(classe.has_value()) << c.caminho;
            EXPECT_EQ(classe.error(), c.erro);
            continue;
        }
        ASSERT_TRUE(classe.has_value()) << c.caminho << ": " << classe.error();
        // Outside every bundle is a valid outcome, not a failure: a readme in the package does not
        // make it unacceptable.
        if (!c.bundle) {
            EXPECT_TRUE(std::holds_alternative<ForaDosBundles>(*classe)) << c.caminho;
            continue;
        }
        const auto* dentro = std::get_if<DentroDoBundle>(&*classe);
        ASSERT_NE(dentro, nullptr) << c.caminho;
        EXPECT_EQ(dentro->indice, *c.bundle) << c.caminho;
        EXPECT_EQ(dentro->seguintes, c.seguintes) << c.caminho;
    }
}

TEST(EntradaDoPacote, PrimeiroNomeListadoGanha) {
    // Two listed names that give one bundle (only case differs): the first one is the bundle.
    const auto classe = classificar_entrada(componentes_do_caminho("foo.plugin/Contents/MacOS/Foo"),
                                            Lista{"Bar.aex", "Foo.aex", "foo.aex"});
    ASSERT_TRUE(classe.has_value());
    // Bar.aex is 0 and does not match; Foo.aex at 1 matches before foo.aex at 2 is tried.
    EXPECT_EQ(std::get<DentroDoBundle>(*classe).indice, 1u);
}

} // namespace
} // namespace vantorell
