#pragma once
// `migrar` {slug}: brings an extension installed by other means under the application's
// management. The signed package is installed as the application's copy, the user's other
// copies of the same bundle id move into the app folder's guard, and an all-users copy is
// withdrawn, behind the administrator's password, into the guard beside its folder. Nothing is
// deleted.

#include "lib/estado.hpp"
#include "lib/tarefas.hpp"
#include "local/copia_local.hpp"
#include "local/instalacao.hpp"
#include "plataforma/elevacao.hpp"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vantorell {

struct AmbienteMigracao {
    AmbienteInstalacao instalacao;
    std::shared_ptr<Elevador> elevador;
    // Where the withdraw waits for the prompt; none: on the calling thread.
    PoolDeThreads* bloqueantes = nullptr;
};

// A copy of bundle id `bundle` (same bytes) that is neither a link nor the app's own copy.
[[nodiscard]] bool eh_copia_externa(std::string_view bundle, const CopiaLocal& copia);

// The version now installed for the user, or the command's error.
[[nodiscard]] std::expected<std::string, ErroComando>
migrar(Estado& estado, const AmbienteMigracao& ambiente, std::string_view slug);

} // namespace vantorell
