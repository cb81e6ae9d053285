#pragma once
// The close hook of the window: while the update queue holds slugs the application stays
// alive, minimized, so the watcher can still install them once the hosts close.

#include "plataforma/casca.hpp"

namespace vantorell {

// Called on the main thread for a close request. True: the window closes (and with it the
// application). False: the close was prevented, the window minimized and "fila-segura" sent.
[[nodiscard]] bool segurar_fechamento(Casca& casca);

} // namespace vantorell
