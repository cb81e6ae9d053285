/*
 * Pins down which inputs are accepted or refused by the functions that build the effects folder
 * path, check names, versions and hashes, turn a .aex name into its .plugin name, and split a
 * comma-separated file list. The tests share no state and mostly run literals through one function
 * at a time, so a failure points at the input whose verdict changed. Length limits are tried at
 * the longest accepted value and again one character past it.
 */
#include "apoio/juntar.hpp"
#include "efeitos/nomes_efeito.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

TEST(NomesEfeito, PastaDosEfeitos) {
    EXPECT_EQ(pasta_dos_efeitos("/").native(),
              "/Library/Application Support/Adobe/Common/Plug-ins/7.0/MediaCore/Vantorell");
    EXPECT_EQ(pasta_dos_efeitos("/").native().size(), 74u);
    EXPECT_EQ(pasta_dos_efeitos("/tmp/r").native(),
              "/tmp/r/Library/Application Support/Adobe/Common/Plug-ins/7.0/MediaCore/Vantorell");
}

TEST(NomesEfeito, NomeAex) {
    // 60 letters plus the 4 characters of ".aex" make 64, the longest name accepted; the row that
    // puts one more "a" in front has 65 and must fail.
    const std::string de_64 = std::string(60, 'a') + ".aex";
    // The row with an explicit length of 8 keeps the NUL byte inside the name. Built from the bare
    // literal, the string would stop at "Fo" and only test a missing suffix.
    const std::vector<std::pair<std::string, bool>> casos = {
        {"Foo.aex", true},
        {"a.aex", true},
        {"Z9z0.aex", true},
        {de_64, true},
        {"a" + de_64, false},
        {"Foo.AEX", false},
        {"Foo.Aex", false},
        {"Fo-o.aex", false},
        {"Fo o.aex", false},
        {"Fo.o.aex", false},
        {".aex", false},
        {"aex", false},
        {"", false},
        {"../x.aex", false},
        {"Foo.aex ", false},
        {"Föo.aex", false},
        {std::string("Fo\0o.aex", 8), false},
        {"Foo.plugin", false},
    };
    for (const auto& [nome, valido] : casos) {
        EXPECT_EQ(nome_aex_valido(nome), valido) << nome;
    }
}

TEST(NomesEfeito, NomeDoPlugin) {
    // Only the final ".aex" is swapped, matched by case, and a name without it comes back
    // unchanged. Nothing is validated: ".aex" alone, which nome_aex_valido refuses, still becomes
    // ".plugin".
    EXPECT_EQ(nome_do_plugin("Foo.aex"), "Foo.plugin");
    EXPECT_EQ(nome_do_plugin(".aex"), ".plugin");
    EXPECT_EQ(nome_do_plugin("Foo.AEX"), "Foo.AEX");
    EXPECT_EQ(nome_do_plugin("aex"), "aex");
    EXPECT_EQ(nome_do_plugin("a.aex.aex"), "a.aex.plugin");
    EXPECT_EQ(nome_do_plugin(""), "");
}

TEST(NomesEfeito, PastaVersaoESha) {
    EXPECT_TRUE(pasta_de_efeito_valida("Brilho"));
    EXPECT_TRUE(pasta_de_efeito_valida(std::string(40, 'Z')));
    EXPECT_FALSE(pasta_de_efeito_valida(std::string(41, 'Z')));
    for (const char* ruim : {"", "Bri1ho", "a/b", "..", ".", "a b", "Brílho", "a-b"}) {
        EXPECT_FALSE(pasta_de_efeito_valida(ruim)) << ruim;
    }

    // A signed version may be as long as 4 parts of 6 digits: 27 characters.
    EXPECT_TRUE(versao_de_efeito_valida("123456.123456.123456.123456"));
    EXPECT_TRUE(versao_de_efeito_valida("1"));
    // Length and character set decide, not structure, so dots without a single digit pass.
    EXPECT_TRUE(versao_de_efeito_valida("..."));
    EXPECT_FALSE(versao_de_efeito_valida(std::string(28, '1')));
    for (const char* ruim : {"", "1.2a", "1.2-beta", "1,2", " 1.2", "1.2\n", "+1"}) {
        EXPECT_FALSE(versao_de_efeito_valida(ruim)) << ruim;
    }

    const std::string sha(64, 'a');
    EXPECT_TRUE(sha256_hex_valido(sha));
    EXPECT_TRUE(sha256_hex_valido(std::string(32, 'F') + std::string(32, '0')));
    EXPECT_FALSE(sha256_hex_valido(sha + "a"));
    EXPECT_FALSE(sha256_hex_valido(sha.substr(1)));
    EXPECT_FALSE(sha256_hex_valido(std::string(63, 'a') + "g"));
    EXPECT_FALSE(sha256_hex_valido(std::string(63, 'a') + " "));
}

TEST(NomesEfeito, ListaDeArquivos) {
    using Lista = std::vector<std::string>;
    EXPECT_EQ(ler_lista_de_arquivos("Foo.aex"), Lista{"Foo.aex"});
    EXPECT_EQ(ler_lista_de_arquivos("Foo.aex,Bar.aex"), (Lista{"Foo.aex", "Bar.aex"}));
    std::string dezesseis;
    std::string dezessete;
    // N0.aex to N15.aex go into both strings and N16.aex only into dezessete, giving lists of 16
    // and 17 names on either side of the limit.
    for (int i = 0; i < 17; ++i) {
        const std::string nome = teste::juntar("N", i, ".aex");
        if (i < 16) {
            dezesseis += (i ? "," : "") + nome;
        }
        dezessete += (i ? "," : "") + nome;
    }
    EXPECT_EQ(ler_lista_de_arquivos(dezesseis)->size(), 16u);
    for (const std::string& ruim :
         {std::string(""), std::string(","), std::string("Foo.aex,"), std::string(",Foo.aex"),
          std::string("Foo.aex,,Bar.aex"), std::string("Foo.aex, Bar.aex"),
          std::string("Foo.aex;Bar.aex"), std::string("../Foo.aex"), dezessete}) {
        // One bad item fails the whole list with code 10: empty items are not skipped and spaces
        // are not trimmed.
        EXPECT_EQ(ler_lista_de_arquivos(ruim), std::unexpected(10)) << ruim;
    }
}

} // namespace
} // namespace vantorell
