/*
 * Exercises a thread pool that starts threads on demand up to a limit, two pools working together,
 * a call that runs a function on a thread with a chosen stack size, and the fatal exit. Tasks sent
 * with enviar report through a future, while those sent with lancar are seen only by their side
 * effects.
 */
#include "comum/falha_fatal.hpp"
#include "lib/tarefas.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <pthread.h>
#include <stdexcept>

namespace vantorell {
namespace {

TEST(PoolDeThreads, NaoIniciaThreadAntesDaPrimeiraTarefa) {
    PoolDeThreads pool("teste", 4);
    EXPECT_EQ(pool.threads_iniciadas(), 0u);
    EXPECT_NE(pool.enviar([] { return std::this_thread::get_id(); }).get(),
              std::this_thread::get_id());
    EXPECT_EQ(pool.threads_iniciadas(), 1u);
}

TEST(PoolDeThreads, TarefasSeSobrepoemDeVerdade) {
    // Each task waits until all of them have started: this ends only if they all run at
    // the same time.
    constexpr int n = 12;
    // The limit must be at least n, or the waiting tasks would hold all the threads and the latch
    // would never open.
    PoolDeThreads pool("teste", 64);
    std::latch todas(n);
    std::vector<std::future<void>> futuros;
    for (int i = 0; i < n; ++i) {
        futuros.push_back(pool.enviar([&] { todas.arrive_and_wait(); }));
    }
    // Waiting here also keeps the latch alive until the tasks are done with it, since it is
    // destroyed before the pool.
    for (auto& f : futuros) {
        f.get();
    }
}

TEST(PoolDeThreads, TarefaQueEsperaOutraDoMesmoPoolNaoTrava) {
    PoolDeThreads pool("teste", 8);
    // The outer task keeps its thread while it waits, so the inner one needs a second thread. With
    // a limit of 1 this would never finish.
    auto externo = pool.enviar([&pool] { return pool.enviar([] { return 41; }).get() + 1; });
    EXPECT_EQ(externo.get(), 42);
}

TEST(PoolDeThreads, NoLimiteAsTarefasEsperamNaFila) {
    PoolDeThreads pool("teste", 1);
    std::vector<std::future<int>> futuros;
    for (int i = 0; i < 20; ++i) {
        futuros.push_back(pool.enviar([i] { return i; }));
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(futuros[static_cast<std::size_t>(i)].get(), i);
    }
    EXPECT_EQ(pool.threads_iniciadas(), 1u);
}

TEST(PoolDeThreads, DestruirRodaOQueEstaNaFila) {
    // Declared outside the block because the pool's destructor still runs queued tasks that
    // increment it.
    std::atomic<int> feitas{0};
    {
        PoolDeThreads pool("teste", 2);
        for (int i = 0; i < 50; ++i) {
            pool.lancar([&] { ++feitas; });
        }
    }
    EXPECT_EQ(feitas.load(), 50);
}

TEST(PoolDeThreads, EnviarLevaAExcecaoAoFuturo) {
    PoolDeThreads pool("teste", 2);
    auto f = pool.enviar([]() -> int { throw std::runtime_error("x"); });
    EXPECT_THROW(f.get(), std::runtime_error);
}

TEST(TempoDeExecucao, TrabalhadorEntregaAoBloqueante) {
    TempoDeExecucao tempo;
    // The worker is blocked in get() while the other task runs, so the two ids must differ.
    auto f = tempo.trabalhadores().enviar([&tempo] {
        const auto trabalhador = std::this_thread::get_id();
        const auto bloqueante =
            tempo.bloqueantes().enviar([] { return std::this_thread::get_id(); }).get();
        return trabalhador != bloqueante;
    });
    EXPECT_TRUE(f.get());
}

TEST(ExecutarComPilha, ThreadPropriaComAPilhaPedida) {
    constexpr std::size_t pedido = 16u * 1024 * 1024;
    std::size_t tamanho = 0;
    std::thread::id id_da_thread;
    // The lambda writes to locals that are read right after the call, so the call must not return
    // before it finishes.
    ASSERT_TRUE(executar_com_pilha(pedido, [&] {
        id_da_thread = std::this_thread::get_id();
        pthread_attr_t atributos;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &atributos), 0);
        ASSERT_EQ(pthread_attr_getstacksize(&atributos, &tamanho), 0);
        pthread_attr_destroy(&atributos);
    }));
    // Not an equality, because the system may give more than was asked.
    EXPECT_GE(tamanho, pedido);
    EXPECT_NE(id_da_thread, std::this_thread::get_id());
}

TEST(ExecutarComPilha, PilhaImpossivelNaoRoda) {
    bool rodou = false;
    // One byte is below the minimum stack of a POSIX thread, so the call must report false without
    // running the function.
    EXPECT_FALSE(executar_com_pilha(1, [&] { rodou = true; }));
    EXPECT_FALSE(rodou);
}

using FalhaFatalDeathTest = ::testing::Test;

TEST_F(FalhaFatalDeathTest, MensagemNoStderrEFimImediato) {
    // EXPECT_DEATH runs the statement in a child process and matches its stderr. The "^" requires
    // the message to come first.
    EXPECT_DEATH(falha_fatal("cliente HTTP sem TLS"), "^cliente HTTP sem TLS\n");
}

TEST_F(FalhaFatalDeathTest, TarefaLancadaQueLancaExcecaoEncerra) {
    // The expected message includes the pool's name and the exception's text.
    EXPECT_DEATH(
        {
            PoolDeThreads pool("trabalhadores", 1);
            pool.lancar([] { throw std::runtime_error("quebrou"); });
        },
        "tarefa de trabalhadores terminou com exceção: quebrou");
}

} // namespace
} // namespace vantorell
