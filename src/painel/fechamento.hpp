#pragma once
// The close hook of the window: while the update queue holds slugs the application stays
// alive, minimized, so the watcher can still install them once the hosts close; while an
// operation runs it stays alive until that operation has ended, so no swap is cut short.

#include "lib/portao.hpp"
#include "plataforma/casca.hpp"

#include <chrono>

namespace vantorell {

// Called on the main thread for a close request. True: the window closes (and with it the
// application). False: the close was prevented, the window minimized and "fila-segura" sent.
[[nodiscard]] bool segurar_fechamento(Casca& casca);

// The same, first asking the gate: while an operation holds it the close is prevented, the
// window minimized, and the close is asked again once the operation has ended (looking every
// `intervalo`), when the queue decides as above.
[[nodiscard]] bool
segurar_fechamento(Casca& casca, PortaoOperacao& operacao,
                   std::chrono::milliseconds intervalo = std::chrono::milliseconds(200));

} // namespace vantorell
