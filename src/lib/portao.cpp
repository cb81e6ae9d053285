#include "lib/portao.hpp"

#include <utility>

namespace vantorell {

PermissaoOperacao::PermissaoOperacao(PermissaoOperacao&& outra) noexcept
    : semaforo_(std::exchange(outra.semaforo_, nullptr)) {}

PermissaoOperacao& PermissaoOperacao::operator=(PermissaoOperacao&& outra) noexcept {
    if (this != &outra) {
        devolver();
        semaforo_ = std::exchange(outra.semaforo_, nullptr);
    }
    return *this;
}

PermissaoOperacao::~PermissaoOperacao() {
    devolver();
}

void PermissaoOperacao::devolver() noexcept {
    // Releasing a binary semaphore twice is undefined; the pointer is the "still owed" mark.
    if (std::binary_semaphore* s = std::exchange(semaforo_, nullptr)) {
        s->release();
    }
}

std::optional<PermissaoOperacao> PortaoOperacao::tentar() {
    if (!semaforo_.try_acquire()) {
        return std::nullopt;
    }
    return PermissaoOperacao(semaforo_);
}

} // namespace vantorell
