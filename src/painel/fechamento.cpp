#include "painel/fechamento.hpp"

#include "painel/fila.hpp"

#include <atomic>
#include <thread>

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

bool segurar_fechamento(Casca& casca, PortaoOperacao& operacao,
                        std::chrono::milliseconds intervalo) {
    if (operacao.livre()) {
        return segurar_fechamento(casca);
    }
    casca.janela().minimizar();
    // One waiter at a time, however often the user asks to close.
    static std::atomic<bool> esperando{false};
    if (!esperando.exchange(true)) {
        // The shell and the gate live as long as the process.
        std::thread([&casca, &operacao, intervalo] {
            while (!operacao.livre()) {
                std::this_thread::sleep_for(intervalo);
            }
            esperando.store(false);
            casca.na_thread_principal([&casca] { casca.janela().fechar(); });
        }).detach();
    }
    return false;
}

} // namespace vantorell
