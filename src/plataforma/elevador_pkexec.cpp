/*
 * Builds the command line for the helper and runs it through `Programas`, directly or behind
 * pkexec. Both `executar` methods end in `rodar`, which sets the time limit and translates the
 * outcome. A run that could not be carried out is an error, while a refused prompt is a normal
 * result with `recusada` set.
 */
#include "plataforma/elevador_pkexec.hpp"

#include <chrono>

namespace vantorell {
namespace {

// The prompt stays open for as long as the user leaves it; this only keeps the clock
// arithmetic finite.
constexpr std::chrono::milliseconds sem_limite = std::chrono::hours(24 * 365);

// `por_pkexec` must be false for direct runs: there the same statuses come from the program itself
// and do not mean a refusal.
std::expected<SaidaElevada, ErroElevacao> rodar(Programas& programas, PedidoPrograma pedido,
                                                bool por_pkexec) {
    pedido.limite = sem_limite;
    auto resultado = programas.executar(pedido);
    if (!resultado) {
        return std::unexpected(
            ErroElevacao{FalhaElevacao::sem_acompanhar, std::move(resultado.error().descricao)});
    }
    SaidaElevada saida;
    saida.saida = std::move(resultado->saida);
    // An empty status compares unequal to both pkexec constants, so a run without an exit status
    // is not taken for a refusal.
    saida.status = resultado->codigo_saida;
    // The helper always prints its code; pkexec's own refusal statuses with nothing printed
    // mean it never ran.
    saida.recusada = por_pkexec && saida.saida.empty() &&
                     (saida.status == pkexec_dispensado || saida.status == pkexec_nao_autorizado);
    return saida;
}

} // namespace

std::expected<SaidaElevada, ErroElevacao>
ElevadorPkexec::executar(const std::vector<std::string>& argumentos) {
    auto executavel = ambiente_.executavel();
    if (!executavel) {
        return std::unexpected(
            ErroElevacao{FalhaElevacao::caminho_do_app, std::move(executavel.error())});
    }
    PedidoPrograma pedido;
    if (ambiente_.ja_e_root) {
        pedido.executavel = std::move(*executavel);
        pedido.argumentos = argumentos;
    } else {
        pedido.executavel = programa_pkexec;
        // pkexec takes the program to run as its first argument, so our path must come before the
        // mode option. Each argument stays a separate element, so spaces need no quoting.
        pedido.argumentos.push_back(executavel->string());
        pedido.argumentos.insert(pedido.argumentos.end(), argumentos.begin(), argumentos.end());
    }
    return rodar(*ambiente_.programas, std::move(pedido), !ambiente_.ja_e_root);
}

std::expected<SaidaElevada, ErroElevacao>
ElevadorFilho::executar(const std::vector<std::string>& argumentos) {
    PedidoPrograma pedido;
    pedido.executavel = programa_;
    pedido.argumentos = antes_;
    pedido.argumentos.insert(pedido.argumentos.end(), argumentos.begin(), argumentos.end());
    return rodar(*programas_, std::move(pedido), false);
}

} // namespace vantorell
