/*
 * Plays back scripted answers instead of starting programs: executar notes the request, then takes
 * the oldest answer off a queue filled by the constructor or acrescentar, with one mutex guarding
 * both lists.
 */
#include "plataforma/programas_roteirizados.hpp"

#include <utility>

namespace vantorell {

ProgramasRoteirizados::ProgramasRoteirizados(std::vector<RespostaPrograma> roteiro)
    : roteiro_(std::make_move_iterator(roteiro.begin()), std::make_move_iterator(roteiro.end())) {}

void ProgramasRoteirizados::acrescentar(RespostaPrograma resposta) {
    const std::lock_guard guarda(trava_);
    roteiro_.push_back(std::move(resposta));
}

std::vector<PedidoPrograma> ProgramasRoteirizados::pedidos() const {
    const std::lock_guard guarda(trava_);
    return pedidos_;
}

std::expected<ResultadoPrograma, FalhaPrograma>
ProgramasRoteirizados::executar(const PedidoPrograma& pedido) {
    const std::lock_guard guarda(trava_);
    // Recorded before the empty check, so a request past the script's end still shows up in
    // pedidos().
    pedidos_.push_back(pedido);
    if (roteiro_.empty()) {
        return std::unexpected(
            FalhaPrograma{CodigoFalhaPrograma::nao_iniciou, "no scripted answer left"});
    }
    RespostaPrograma resposta = std::move(roteiro_.front());
    roteiro_.pop_front();
    return resposta;
}

} // namespace vantorell
