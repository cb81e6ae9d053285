/*
 * Gathers functions from several threads and runs them on the GTK main thread. enviar adds an idle
 * source only when none is active, and drenar keeps it until the list is empty.
 */
#include "plataforma/gtk/fila_principal.hpp"

#include <glib.h>

namespace vantorell {

FilaPrincipal::~FilaPrincipal() {
    fechar();
}

void FilaPrincipal::enviar(std::function<void()> funcao) {
    const std::lock_guard trava(trava_);
    if (fechada_) {
        return;
    }
    itens_.push_back(std::move(funcao));
    if (fonte_ == 0) {
        fonte_ = g_idle_add_full(G_PRIORITY_DEFAULT, &FilaPrincipal::drenar, this, nullptr);
    }
}

void FilaPrincipal::fechar() {
    std::deque<std::function<void()>> descartados;
    {
        const std::lock_guard trava(trava_);
        fechada_ = true;
        if (fonte_ != 0) {
            g_source_remove(fonte_);
            fonte_ = 0;
        }
        // Destroyed after the lock is released: a dropped function may own a reply whose
        // destructor calls enviar.
        descartados.swap(itens_);
    }
}

int FilaPrincipal::drenar(void* dados) {
    auto* fila = static_cast<FilaPrincipal*>(dados);
    std::deque<std::function<void()>> lote;
    {
        const std::lock_guard trava(fila->trava_);
        // Run unlocked, so that a function may call enviar itself.
        lote.swap(fila->itens_);
    }
    // What arrives while the batch runs lands behind it, so the order holds.
    for (auto& funcao : lote) {
        funcao();
    }
    const std::lock_guard trava(fila->trava_);
    if (fila->itens_.empty() || fila->fechada_) {
        fila->fonte_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

} // namespace vantorell
