/*
 * Hands out a preset list of lines instead of inspecting the system, with one mutex covering each
 * replacement, listing and read of the last limit.
 */
#include "plataforma/processos_fixos.hpp"

#include <utility>

namespace vantorell {

ProcessosFixos::ProcessosFixos(std::vector<std::string> linhas) : linhas_(std::move(linhas)) {}

void ProcessosFixos::definir(std::vector<std::string> linhas) {
    const std::lock_guard guarda(trava_);
    linhas_ = std::move(linhas);
}

std::chrono::milliseconds ProcessosFixos::ultimo_limite() const {
    const std::lock_guard guarda(trava_);
    return ultimo_limite_;
}

std::vector<std::string> ProcessosFixos::listar(std::chrono::milliseconds limite) {
    const std::lock_guard guarda(trava_);
    ++chamadas_;
    // The limit is only recorded, not enforced.
    ultimo_limite_ = limite;
    return linhas_;
}

} // namespace vantorell
