#pragma once
// The page's commands that undo an install: `desinstalar` and `voltar_versao`.

#include "lib/comandos_quadro.hpp"

#include <memory>

namespace vantorell {

// `desinstalar` {slug}: answers null.
[[nodiscard]] Comando comando_desinstalar(std::shared_ptr<const AmbienteComandos> ambiente);
// `voltar_versao` {slug}: answers null.
[[nodiscard]] Comando comando_voltar_versao(std::shared_ptr<const AmbienteComandos> ambiente);

} // namespace vantorell
