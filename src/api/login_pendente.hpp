#pragma once
// The one pending browser sign-in, kept in memory only, under a mutex of its own that is
// never held while a request is under way.

#include "api/login_registros.hpp"

#include <mutex>
#include <optional>

namespace vantorell {

class LoginPendente {
public:
    // Puts `pedido` in place of any earlier one.
    void substituir(PedidoLogin pedido);
    [[nodiscard]] std::optional<PedidoLogin> copiar() const;
    void limpar();

private:
    mutable std::mutex trava_;
    std::optional<PedidoLogin> pedido_;
};

// The dispatcher's `login_site_cancelar`: forgets the pending sign-in; sends nothing.
void login_site_cancelar(LoginPendente& pendente);

} // namespace vantorell
