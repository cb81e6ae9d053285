/*
 * Exercises a gate that hands out one permit at a time and refuses at once instead of waiting. A
 * permit can be given back by hand, by destruction or after being moved, and the tests see whether
 * the gate is free by asking it for another. The later tests tie the gate to a lock file, so that
 * separate processes exclude each other, and check what remains when that file cannot be opened.
 */
#include "apoio/home_temporario.hpp"
#include "apoio/processo_filho.hpp"
#include "lib/portao.hpp"

#include <atomic>
#include <barrier>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vantorell {
namespace {

TEST(PortaoOperacao, UmaPermissaoSoPorVezSemEsperar) {
    PortaoOperacao portao;
    auto primeira = portao.tentar();
    ASSERT_TRUE(primeira.has_value());
    EXPECT_TRUE(primeira->ativa());
    EXPECT_FALSE(portao.tentar().has_value());
    primeira.reset();
    EXPECT_TRUE(portao.tentar().has_value());
}

TEST(PortaoOperacao, DevolveExatamenteUmaVez) {
    PortaoOperacao portao;
    {
        auto p = portao.tentar();
        ASSERT_TRUE(p);
        p->devolver();
        EXPECT_FALSE(p->ativa());
        // Given back: another taker gets it while the first owner still exists.
        auto segunda = portao.tentar();
        ASSERT_TRUE(segunda);
        p.reset(); // must not give back a second time
        // Still refused because segunda holds the permit. A second return by p would have freed
        // the gate under it.
        EXPECT_FALSE(portao.tentar().has_value());
    }
    EXPECT_TRUE(portao.tentar().has_value());
}

TEST(PortaoOperacao, MoverPassaODeverDeDevolver) {
    PortaoOperacao portao;
    auto origem = portao.tentar();
    ASSERT_TRUE(origem);
    // Moving out of *origem leaves the optional holding a value, so the next line may still call
    // ativa() on it.
    PermissaoOperacao destino = std::move(*origem);
    EXPECT_FALSE(origem->ativa());
    origem.reset(); // the moved-from owner gives nothing back
    EXPECT_FALSE(portao.tentar().has_value());

    // Assigning over a held permit gives that one back first.
    PermissaoOperacao outra = std::move(destino);
    // Moving a permit onto itself must keep it. Giving the held one back before looking at the
    // source would leave outra inactive and the gate free.
    outra = std::move(outra);
    EXPECT_TRUE(outra.ativa());
    EXPECT_FALSE(portao.tentar().has_value());
    { PermissaoOperacao tomada = std::move(outra); }
    EXPECT_TRUE(portao.tentar().has_value());
}

TEST(PortaoOperacao, ConcorrentesUmSoVence) {
    PortaoOperacao portao;
    constexpr int n = 16;
    std::atomic<int> vencedores{0};
    // Both barriers count n arrivals, so each thread must reach both of them or the others wait
    // forever.
    std::barrier largada(n);
    std::barrier fim(n);
    std::vector<std::jthread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&] {
            largada.arrive_and_wait();
            auto p = portao.tentar();
            if (p) {
                ++vencedores;
            }
            // The winner holds until everyone has tried.
            fim.arrive_and_wait();
        });
    }
    // Destroying the jthreads joins them, so the count is final and the winner's permit has been
    // given back before the checks below.
    threads.clear();
    EXPECT_EQ(vencedores.load(), 1);
    EXPECT_TRUE(portao.tentar().has_value());
}

TEST(PortaoOperacao, PartilhadoComOutraInstancia) {
    teste::PastaTemporaria pasta;
    const auto arquivo = pasta.caminho() / "App" / "operacao.lock";
    PortaoOperacao portao;
    // The folder does not exist yet at this point, so sharing has to work even when the path
    // becomes usable only later.
    portao.partilhar_em(arquivo);
    std::filesystem::create_directories(arquivo.parent_path());
    {
        // Another instance holds it: refused at once, and nothing is left held here.
        teste::TravaDeOutroProcesso outro(arquivo.string());
        ASSERT_TRUE(outro.tomada());
        EXPECT_FALSE(portao.tentar().has_value());
        EXPECT_TRUE(portao.livre());
        outro.soltar();
        auto p = portao.tentar();
        ASSERT_TRUE(p);
        EXPECT_FALSE(portao.livre());
        // While we hold it, another instance is refused in turn.
        const auto filho = teste::em_processo_filho(
            [&] {
                // The child builds its own gate on the same path, so the answer depends on the
                // file and not on this process's gate.
                PortaoOperacao dele;
                dele.partilhar_em(arquivo);
                return std::string(dele.tentar() ? "tomou" : "recusado");
            },
            std::chrono::seconds(10));
        EXPECT_EQ(filho.relato, "recusado");
        p->devolver();
        EXPECT_TRUE(portao.livre());
    }
    // The same attempt now succeeds, which shows that devolver() also released the file.
    const auto filho = teste::em_processo_filho(
        [&] {
            PortaoOperacao dele;
            dele.partilhar_em(arquivo);
            return std::string(dele.tentar() ? "tomou" : "recusado");
        },
        std::chrono::seconds(10));
    EXPECT_EQ(filho.relato, "tomou");
}

TEST(PortaoOperacao, ArquivoQueNaoAbreDeixaOPortaoLocal) {
    teste::PastaTemporaria pasta;
    std::filesystem::create_directories(pasta.caminho() / "operacao.lock"); // a folder
    PortaoOperacao portao;
    portao.partilhar_em(pasta.caminho() / "operacao.lock");
    // Exclusion between processes is lost, but the gate still grants one permit and refuses a
    // second within this process.
    auto p = portao.tentar();
    ASSERT_TRUE(p);
    EXPECT_FALSE(portao.tentar().has_value());
}

} // namespace
} // namespace vantorell
