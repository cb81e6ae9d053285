#include "painel/fechamento.hpp"

#include "painel/fila.hpp"

namespace vantorell {

bool segurar_fechamento(Casca& casca) {
    // Read without a lock: a snapshot is enough to decide this one close.
    if (ler_fila().empty()) {
        return true;
    }
    casca.janela().minimizar();
    casca.emitir("fila-segura", nullptr);
    return false;
}

} // namespace vantorell
