#pragma once
// The command behind the main screen: who is signed in, whether the site answered, every
// extension with its copies and update state, and the running hosts. It only reads: no gate,
// no hosts guard, so it may run while an install is under way.

#include "api/relogio.hpp"
#include "lib/configuracao.hpp"
#include "lib/erro_comando.hpp"
#include "lib/estado.hpp"
#include "local/hosts.hpp"
#include "local/lista.hpp"

#include <expected>

namespace vantorell {

// Fails only when the account request got an HTTP error status (other than 401, which
// means nobody is signed in).
[[nodiscard]] std::expected<Lista, ErroComando> listar(Estado& estado,
                                                       const Configuracao& configuracao,
                                                       const ListarHostsAbertos& hosts,
                                                       const Relogio& relogio);

} // namespace vantorell
