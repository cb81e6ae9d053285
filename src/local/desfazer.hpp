#pragma once
// The two commands that undo an install in the user's extensions folder, neither of which
// deletes a copy: `desinstalar` moves the copies into their previous-copy slots, and
// `voltar_versao` puts the kept previous copy back.

#include "api/catalogo.hpp"
#include "lib/erro_comando.hpp"
#include "lib/portao.hpp"
#include "local/mover.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string_view>

namespace vantorell {

// What the commands ask of the rest of the program.
struct ServicosDesfazer {
    // The hosts guard: fails with `codigo` "host_aberto" while a host application runs.
    std::function<std::expected<void, ErroComando>()> exigir_hosts_fechados;
    // The catalog entry of a slug; none when there is none or the catalog cannot be had.
    std::function<std::optional<ExtensaoCatalogo>(std::string_view slug)> buscar_item;
};

[[nodiscard]] std::expected<void, ErroComando>
desinstalar(PortaoOperacao& operacao, std::string_view slug, const ServicosDesfazer& servicos,
            const InjecaoDeFalhas& falhas = sem_falhas());

[[nodiscard]] std::expected<void, ErroComando>
voltar_versao(PortaoOperacao& operacao, std::string_view slug, const ServicosDesfazer& servicos,
              const InjecaoDeFalhas& falhas = sem_falhas());

} // namespace vantorell
