#pragma once
// The commands that change the user's extensions.

#include "lib/comandos_quadro.hpp"
#include "local/instalacao.hpp"

#include <memory>

namespace vantorell {

// `instalar` {slug}: the install job, as a task; answers the installed version.
[[nodiscard]] Comando comando_instalar(std::shared_ptr<const AmbienteComandos> ambiente);

// `migrar` {slug}: the migration, as a task; answers the installed version.
[[nodiscard]] Comando comando_migrar(std::shared_ptr<const AmbienteComandos> ambiente);

// The job's view of the application: settings, host listing, and "progresso" events to the
// shell once it is known.
[[nodiscard]] AmbienteInstalacao ambiente_de_instalacao(const AmbienteComandos& ambiente);

} // namespace vantorell
