#pragma once
// Sudden death between two file steps: an operation runs in a child process that is killed
// with SIGKILL right after its n-th step (the steps report themselves through the seam in
// comum/passo_de_arquivo.hpp), for n = 1, 2, ... until the operation outlives its last step.
// After each death the test looks at the folders and runs the operation again.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell::teste {

struct DesfechoDaParada {
    bool morto = false; // killed right after step n
    std::string passo;  // the kind of that step
    std::string relato; // what the operation answered when it ran to its end
};

// Runs `operacao` in a child killed right after its n-th file step (n counts from 1). Nothing
// of gtest may be used inside.
[[nodiscard]] DesfechoDaParada rodar_ate_o_passo(std::size_t n,
                                                 const std::function<std::string()>& operacao);

struct Placar {
    std::size_t pontos = 0;    // kill points tried
    std::size_t quebradas = 0; // of them, how many left a broken tree
    std::vector<std::string> defeitos;
    [[nodiscard]] std::string resumo() const; // every defect, one a line
};

// For n = 1, 2, ...: `preparar` lays out the folders, the operation dies after step n, then
// `conferir` looks at what is left (and runs the next attempt): no text means whole. Ends at
// the first n that the operation outlives; prints the figures under `nome`.
[[nodiscard]] Placar percorrer_pontos_de_parada(
    std::string_view nome, const std::function<void()>& preparar,
    const std::function<std::string()>& operacao,
    const std::function<std::vector<std::string>(const DesfechoDaParada&)>& conferir);

// A state file's sibling left between its write and its rename ("fila.tmp-" and 16 hex
// digits): never read, so a tree holding one is not broken.
[[nodiscard]] bool sobra_de_gravacao(std::string_view caminho);

// The paths one list has and the other lacks, as " +seen -expected".
[[nodiscard]] std::string diferencas(const std::vector<std::string>& esperado,
                                     const std::vector<std::string>& visto);

} // namespace vantorell::teste
