#pragma once
// Test double of the child programs: answers each request from a script, in order, and
// records every request it was given. Past the script's end it answers nao_iniciou.

#include "plataforma/programas.hpp"

#include <deque>
#include <expected>
#include <mutex>
#include <vector>

namespace vantorell {

using RespostaPrograma = std::expected<ResultadoPrograma, FalhaPrograma>;

class ProgramasRoteirizados final : public Programas {
public:
    ProgramasRoteirizados() = default;
    explicit ProgramasRoteirizados(std::vector<RespostaPrograma> roteiro);

    void acrescentar(RespostaPrograma resposta);
    [[nodiscard]] std::vector<PedidoPrograma> pedidos() const;

    [[nodiscard]] std::expected<ResultadoPrograma, FalhaPrograma>
    executar(const PedidoPrograma& pedido) override;

private:
    mutable std::mutex trava_;
    std::deque<RespostaPrograma> roteiro_;
    std::vector<PedidoPrograma> pedidos_;
};

} // namespace vantorell
