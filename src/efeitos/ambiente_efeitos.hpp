#pragma once
// The effects commands' surroundings in the running application: the hosts guard over the
// process list, progress events through the shell, the package download, the launcher on
// the blocking pool and the clock.

#include "efeitos/comandos_efeitos.hpp"
#include "local/hosts.hpp"
#include "plataforma/casca.hpp"

#include <functional>
#include <memory>

namespace vantorell {

// `casca` answers none before the window exists; events are then dropped.
[[nodiscard]] AmbienteEfeitos ambiente_efeitos_do_app(const Configuracao& configuracao,
                                                      ListarHostsAbertos listar_hosts,
                                                      std::function<Casca*()> casca,
                                                      PoolDeThreads& bloqueantes,
                                                      std::shared_ptr<Elevador> elevador);

} // namespace vantorell
