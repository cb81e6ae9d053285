// The helper modes as the product runs them, under a root given first on the command line:
//   ajudante-teste ROOT --efeito-instalar ...
// Everything after ROOT is the command line the product would see.
#include "efeitos/entrada.hpp"
#include "efeitos/modos_ajudante.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::filesystem::path raiz = argv[1];
    std::vector<std::string> argumentos;
    argumentos.emplace_back(argv[0]);
    for (int i = 2; i < argc; ++i) {
        argumentos.emplace_back(argv[i]);
    }
    vantorell::ModosDeEntrada modos;
    modos.instalar_efeitos = [&raiz](const std::vector<std::string>& a) {
        return vantorell::executar_instalar_efeitos(raiz, a);
    };
    modos.remover_efeito = [&raiz](const std::vector<std::string>& a) {
        return vantorell::executar_remover_efeito(raiz, a);
    };
    modos.retirar_comum = [&raiz](const std::vector<std::string>& a) {
        return vantorell::modo_retirar_comum(raiz, a);
    };
    // No application here: a start that would open one ends with a status of its own.
    modos.executar_app = [] {
        std::_Exit(3);
    };
    return vantorell::despachar_modo(argumentos, modos);
}
