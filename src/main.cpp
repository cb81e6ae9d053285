// The product: fills the settings from the build's constants and hands over.
#include "lib/configuracao_produto.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    const vantorell::Configuracao config = vantorell::configuracao_produto();
    std::printf("Vantorell App %s\n", config.versao_app.c_str());
    return 0;
}
