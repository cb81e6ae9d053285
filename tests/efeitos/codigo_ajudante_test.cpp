/*
 * Pins down how the helper's exit codes are built and read back. A file error becomes a small
 * failure code, a batch adds the group's position to it, and the reader splits that number again
 * into a position and a message. The tables concentrate on the borders between valid and senseless
 * codes.
 */
#include "efeitos/codigo_ajudante.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

TEST(CodigoAjudante, ErroDeArquivo) {
    EXPECT_EQ(codigo_do_erro_io(32), 15);
    EXPECT_EQ(codigo_do_erro_io(33), 15);
    // Neighbours of the two special numbers and the negative of one are included, so neither a
    // range check nor a dropped sign would pass.
    for (int numero : {0, 1, 2, 13, 16, 26, 31, 34, 28, 30, -32}) {
        EXPECT_EQ(codigo_do_erro_io(numero), 13) << numero;
    }
}

TEST(CodigoAjudante, Grupos) {
    // The code is (position + 1) * 100 + failure, with positions counted from zero: position 2
    // with failure 11 gives 311.
    EXPECT_EQ(codigo_do_grupo(0, 10), 110);
    EXPECT_EQ(codigo_do_grupo(0, 15), 115);
    EXPECT_EQ(codigo_do_grupo(2, 11), 311);
    EXPECT_EQ(codigo_do_grupo(15, 15), 1615);
}

TEST(CodigoAjudante, Mensagens) {
    // Codes 10 to 15 have their own texts and other non-zero codes are quoted by number. Group
    // codes are not split here, so 110 is quoted whole. The lowest int is written as a subtraction
    // because its positive digits do not fit an int.
    const std::vector<std::pair<CodigoAjudante, std::string>> casos = {
        {0, "ok"},
        {10, "Pedido inválido ao instalador."},
        {11, "O pacote mudou depois de conferido. Nada foi instalado; tente de novo."},
        {12, "O pacote não tem os arquivos esperados. Nada foi instalado."},
        {13, "Não foi possível gravar na pasta de plug-ins da Adobe."},
        {14, "A pasta do efeito é um link (instalação de desenvolvimento); o app não mexe nela."},
        {15, "Um arquivo do efeito está em uso. Feche o Premiere e o After Effects e tente de "
             "novo."},
        {16, "O instalador terminou com o código 16."},
        {5, "O instalador terminou com o código 5."},
        {9, "O instalador terminou com o código 9."},
        {-1, "O instalador terminou com o código -1."},
        {-128, "O instalador terminou com o código -128."},
        {110, "O instalador terminou com o código 110."},
        {-2147483647 - 1, "O instalador terminou com o código -2147483648."},
    };
    for (const auto& [codigo, texto] : casos) {
        EXPECT_EQ(mensagem_do_codigo(codigo), texto) << codigo;
    }
}

TEST(CodigoAjudante, FalhaDoLote) {
    const std::string desconhecido = "Não foi possível saber se o instalador terminou bem.";
    struct Caso {
        CodigoAjudante codigo;
        std::size_t preparados;
        std::optional<std::size_t> posicao; // none: all installed
        std::string texto;
    };
    // Codes below 100 carry no group and are blamed on position 0. From 100 on, 311 splits into
    // position 2 and failure 11, valid with 3 prepared groups. With the same 3, 411 would mean
    // position 3, which does not exist, and 300 leaves remainder 0; both give the unknown-outcome
    // text at position 0.
    const std::vector<Caso> casos = {
        {0, 3, std::nullopt, ""},
        {10, 3, 0, "Pedido inválido ao instalador."},
        {-1, 2, 0, "O instalador terminou com o código -1."},
        {99, 2, 0, "O instalador terminou com o código 99."},
        {311, 4, 2, "O pacote mudou depois de conferido. Nada foi instalado; tente de novo."},
        {115, 1, 0,
         "Um arquivo do efeito está em uso. Feche o Premiere e o After Effects e tente "
         "de novo."},
        {1615, 16, 15,
         "Um arquivo do efeito está em uso. Feche o Premiere e o After Effects e "
         "tente de novo."},
        {105, 1, 0, "O instalador terminou com o código 5."},
        // A group the helper never had, or a remainder that is no failure: not a success.
        {1715, 3, 0, desconhecido},
        {411, 3, 0, desconhecido},
        {311, 3, 2, "O pacote mudou depois de conferido. Nada foi instalado; tente de novo."},
        {100, 3, 0, desconhecido},
        {300, 3, 0, desconhecido},
        {2147483647, 16, 0, desconhecido},
    };
    for (const Caso& c : casos) {
        const auto falha = falha_do_lote(c.codigo, c.preparados);
        // Presence is asserted first because the expected position is dereferenced below; a
        // mismatch ends the test.
        ASSERT_EQ(falha.has_value(), c.posicao.has_value()) << c.codigo;
        if (falha) {
            EXPECT_EQ(falha->posicao, *c.posicao) << c.codigo;
            EXPECT_EQ(falha->texto, c.texto) << c.codigo;
        }
    }
}

} // namespace
} // namespace vantorell
