#include "comum/falha_fatal.hpp"

#include <cstdlib>
#include <unistd.h>

namespace vantorell {
namespace {

void escrever_tudo(std::string_view texto) {
    while (!texto.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, texto.data(), texto.size());
        if (n <= 0) {
            return;
        }
        texto.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void falha_fatal(std::string_view mensagem) {
    // Plain write(2): no stream state or allocation that a broken process may have damaged.
    escrever_tudo(mensagem);
    escrever_tudo("\n");
    std::abort();
}

} // namespace vantorell
