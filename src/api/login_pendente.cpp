/*
 * Keeps at most one pending sign-in behind a mutex; copiar hands out a copy, so the lock is
 * released before the caller uses it.
 */
#include "api/login_pendente.hpp"

namespace vantorell {

void LoginPendente::substituir(PedidoLogin pedido) {
    const std::lock_guard trava(trava_);
    pedido_ = std::move(pedido);
}

std::optional<PedidoLogin> LoginPendente::copiar() const {
    const std::lock_guard trava(trava_);
    return pedido_;
}

void LoginPendente::limpar() {
    const std::lock_guard trava(trava_);
    pedido_.reset();
}

void login_site_cancelar(LoginPendente& pendente) {
    pendente.limpar();
}

} // namespace vantorell
