/*
 * Turns the process's argument list into either a helper mode's exit status or a start of the
 * desktop application. The helper options are compared first and return at once, so the link scan
 * runs only on the way to the application. The queue is the scan's one output: executar_app takes
 * no argument, so a slug from a link reaches later code only through that list.
 */
#include "efeitos/entrada.hpp"

#include "comum/caixa_ascii.hpp"
#include "comum/espacos.hpp"
#include "comum/utf8.hpp"
#include "painel/fila.hpp"
#include "painel/slug.hpp"

#include <algorithm>

namespace vantorell {
namespace {

constexpr std::string_view prefixo_do_link = "vantorell://atualizar/";

} // namespace

int modo_indisponivel(const std::vector<std::string>& /*argumentos*/) {
    return codigo_pedido_invalido;
}

std::optional<std::string> slug_do_link(std::string_view argumento) {
    if (!utf8_valido(argumento)) {
        return std::nullopt;
    }
    const std::string_view texto = aparar_espacos(argumento);
    // The prefix is ASCII, so a match also puts the boundary after it between characters.
    if (!comeca_sem_caixa_ascii(texto, prefixo_do_link)) {
        return std::nullopt;
    }
    std::string_view resto = texto.substr(prefixo_do_link.size());
    while (!resto.empty() && resto.back() == '/') {
        resto.remove_suffix(1);
    }
    if (!slug_valido(resto)) {
        return std::nullopt;
    }
    return std::string(resto);
}

void ler_link_de_atualizacao(const std::vector<std::string>& argumentos) {
    for (std::size_t i = 1; i < argumentos.size(); ++i) {
        const auto slug = slug_do_link(argumentos[i]);
        if (!slug) {
            continue;
        }
        (void)modificar_fila([&](std::vector<std::string>& fila) {
            // A slug already queued keeps its place, so opening the same link twice adds nothing.
            if (std::ranges::find(fila, *slug) == fila.end()) {
                fila.push_back(*slug);
            }
        });
        return;
    }
}

int despachar_modo(const std::vector<std::string>& argumentos, const ModosDeEntrada& modos) {
    if (argumentos.size() < 2) {
        modos.executar_app();
        return 0;
    }
    const std::string& opcao = argumentos[1];
    if (opcao == opcao_instalar_efeitos) {
        return modos.instalar_efeitos(argumentos);
    }
    if (opcao == opcao_remover_efeito) {
        return modos.remover_efeito(argumentos);
    }
    if (opcao == opcao_retirar_comum) {
        return modos.retirar_comum(argumentos);
    }
    // Must come before executar_app, which normally does not return.
    ler_link_de_atualizacao(argumentos);
    modos.executar_app();
    return 0;
}

} // namespace vantorell
