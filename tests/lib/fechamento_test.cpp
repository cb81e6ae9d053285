#include "apoio/casca_gravadora.hpp"
#include "apoio/home_temporario.hpp"
#include "painel/fechamento.hpp"
#include "painel/fila.hpp"

#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <thread>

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

TEST(SegurarFechamento, OperacaoEmAndamentoAdiaOFechamento) {
    teste::HomeTemporario home;
    // Kept for the whole run: the waiter started by the hook may outlive this test's scope.
    static std::deque<teste::CascaGravadora> guardadas;
    teste::CascaGravadora* casca = &guardadas.emplace_back();
    PortaoOperacao portao;
    auto permissao = portao.tentar();
    ASSERT_TRUE(permissao);
    EXPECT_FALSE(segurar_fechamento(*casca, portao, std::chrono::milliseconds(1)));
    EXPECT_FALSE(segurar_fechamento(*casca, portao, std::chrono::milliseconds(1)));
    EXPECT_EQ(casca->janela_gravadora().operacoes(),
              (std::vector<std::string>{"minimizar", "minimizar"}));
    EXPECT_TRUE(casca->eventos().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(casca->rodar_na_principal(), 0); // nothing while the operation runs

    permissao.reset();
    int pedidos = 0;
    for (int i = 0; i < 5000 && pedidos == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pedidos = casca->rodar_na_principal();
    }
    EXPECT_EQ(pedidos, 1); // one close request, however often the user asked
    EXPECT_EQ(casca->janela_gravadora().operacoes(),
              (std::vector<std::string>{"minimizar", "minimizar", "fechar"}));
    // That request meets a free gate and an empty queue: the window closes.
    EXPECT_TRUE(segurar_fechamento(*casca, portao));
}

TEST(SegurarFechamento, PortaoLivreDecidePelaFila) {
    teste::HomeTemporario home;
    teste::escrever_arquivo(arquivo_da_fila(), R"(["painel-a"])");
    teste::CascaGravadora casca;
    PortaoOperacao portao;
    EXPECT_FALSE(segurar_fechamento(casca, portao));
    ASSERT_EQ(casca.eventos().size(), 1u);
    EXPECT_EQ(casca.eventos()[0].nome, "fila-segura");
}

} // namespace
} // namespace vantorell
