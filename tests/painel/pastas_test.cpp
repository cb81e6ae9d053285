#include "apoio/home_temporario.hpp"
#include "local/bundle_id.hpp"
#include "local/pastas.hpp"
#include "painel/conferencias.hpp"
#include "painel/fila.hpp"
#include "painel/pasta_do_app.hpp"
#include "painel/slug.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace vantorell {
namespace {

using teste::HomeTemporario;

TEST(PastaDoApp, SobHomeEFilhos) {
    HomeTemporario home;
    EXPECT_EQ(pasta_do_app(), home.caminho() / "Library/Caches/Vantorell/App");
    EXPECT_EQ(arquivo_da_fila(), pasta_do_app() / "fila.json");
    EXPECT_EQ(arquivo_de_conferencia(), pasta_do_app() / "conferir.json");
    EXPECT_EQ(pasta_application_support(), home.caminho() / "Library/Application Support");
    // Nothing is created in advance.
    EXPECT_FALSE(std::filesystem::exists(home.caminho() / "Library"));
}

TEST(PastaDoApp, HomeAusenteVazioOuComBarra) {
    HomeTemporario home; // puts the real HOME back afterwards
    ::unsetenv("HOME");
    // Unset and empty are different cases. Without HOME the app folder moves under the temporary
    // folder, and there is no Application Support path at all.
    EXPECT_EQ(pasta_do_app(), pasta_temporaria() / "Vantorell" / "App");
    EXPECT_EQ(pasta_application_support(), std::nullopt);

    ::setenv("HOME", "", 1);
    // An empty HOME still counts as set, so the paths come out relative to the working directory.
    EXPECT_EQ(pasta_do_app(), std::filesystem::path("Library/Caches/Vantorell/App"));
    EXPECT_EQ(pasta_application_support(), std::filesystem::path("Library/Application Support"));

    ::setenv("HOME", "/casa/", 1);
    // Compared as text because path equality ignores repeated separators and would accept
    // "/casa//Library".
    EXPECT_EQ(pasta_do_app().string(), "/casa/Library/Caches/Vantorell/App");

    // Taken byte for byte, also when it is no UTF-8.
    ::setenv("HOME", "/c\xFF", 1);
    EXPECT_EQ(pasta_application_support()->string(), "/c\xFF/Library/Application Support");
}

TEST(PastaDoApp, PastaTemporariaFixaForaDosTestes) {
    // Not taken from TMPDIR; a test's HOME brings a folder of its own in its place.
    EXPECT_EQ(pasta_temporaria(), std::filesystem::path("/tmp"));
    {
        HomeTemporario home;
        EXPECT_EQ(pasta_temporaria(), home.temporaria());
    }
    EXPECT_EQ(pasta_temporaria(), std::filesystem::path("/tmp"));
}

TEST(Slug, Regra) {
    EXPECT_TRUE(slug_valido("a"));
    EXPECT_TRUE(slug_valido("meu-painel-2"));
    EXPECT_TRUE(slug_valido(std::string(40, 'z')));
    // The explicit length of 3 keeps the NUL inside the last string; without it the value would be
    // just "a", which is valid.
    for (const std::string& s :
         {std::string(), std::string(41, 'a'), std::string("Abc"), std::string("a b"),
          std::string("a/b"), std::string("a.b"), std::string(".."), std::string("a_b"),
          std::string("\xC3\xA9"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(slug_valido(s)) << s;
    }
}

TEST(BundleId, Regra) {
    const std::string base = "com.vantorell.";
    EXPECT_TRUE(bundle_id_valido("com.vantorell.painel"));
    EXPECT_TRUE(bundle_id_valido("com.vantorell.painel.v2"));
    EXPECT_TRUE(bundle_id_valido("com.vantorell.x"));
    // The prefix is 14 bytes, so 14 + 66 = 80 is the longest id accepted and 81 is refused.
    EXPECT_TRUE(bundle_id_valido(base + std::string(66, 'a')));  // 80 bytes
    EXPECT_FALSE(bundle_id_valido(base + std::string(67, 'a'))); // 81 bytes
    // These cover empty parts between dots, upper case, other prefixes and characters outside the
    // rule. The hyphen is refused here although a slug may have one.
    for (const char* s :
         {"com.vantorell.", "com.vantorell..x", "com.vantorell.x.", "com.vantorell.Painel",
          "com.vantorell.meu-painel", "com.vantorell.a_b", "com.vantorell.a..b",
          "com.outro.painel1", "Com.vantorell.painel", "com.vantorell.a/b", ""}) {
        EXPECT_FALSE(bundle_id_valido(s)) << s;
    }
}

} // namespace
} // namespace vantorell
