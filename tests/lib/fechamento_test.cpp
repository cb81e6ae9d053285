#include "apoio/casca_gravadora.hpp"
#include "apoio/home_temporario.hpp"
#include "painel/fechamento.hpp"
#include "painel/fila.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(SegurarFechamento, FilaVaziaDeixaFechar) {
    // Missing file, an empty list, and a damaged file all read as an empty queue.
    const std::vector<std::optional<std::string>> conteudos{std::nullopt, "[]", "[\"a\"",
                                                            R"(["Maiuscula"])"};
    for (const auto& conteudo : conteudos) {
        teste::HomeTemporario home;
        if (conteudo) {
            teste::escrever_arquivo(arquivo_da_fila(), *conteudo);
        }
        teste::CascaGravadora casca;
        EXPECT_TRUE(segurar_fechamento(casca)) << conteudo.value_or("(sem arquivo)");
        EXPECT_TRUE(casca.eventos().empty());
        EXPECT_TRUE(casca.janela_gravadora().operacoes().empty());
    }
}

TEST(SegurarFechamento, FilaComSlugMinimizaEAvisa) {
    teste::HomeTemporario home;
    teste::escrever_arquivo(arquivo_da_fila(), R"(["painel-a"])");
    teste::CascaGravadora casca;
    EXPECT_FALSE(segurar_fechamento(casca));
    EXPECT_EQ(casca.janela_gravadora().operacoes(), std::vector<std::string>{"minimizar"});
    const auto eventos = casca.eventos();
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(eventos[0].nome, "fila-segura");
    EXPECT_TRUE(eventos[0].payload.is_null());

    // Once the queue is empty again the next close goes through.
    teste::escrever_arquivo(arquivo_da_fila(), "[]");
    EXPECT_TRUE(segurar_fechamento(casca));
    EXPECT_EQ(casca.eventos().size(), 1u);
}

} // namespace
} // namespace vantorell
