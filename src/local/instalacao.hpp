#pragma once
// The install job: the signed current version of one extension into the user's CEP folder,
// the copy it replaces kept as the previous version.

#include "api/catalogo.hpp"
#include "lib/configuracao.hpp"
#include "lib/erro_comando.hpp"
#include "lib/estado.hpp"
#include "local/hosts.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// Sends one "progresso" event; failures are the sender's to drop.
using EmitirProgresso =
    std::function<void(std::string_view slug, std::string_view fase, std::uint64_t recebidos,
                       std::optional<std::uint64_t> total)>;

// What the job takes from the application besides the shared state.
struct AmbienteInstalacao {
    Configuracao configuracao;
    ListarHostsAbertos listar_hosts_abertos;
    EmitirProgresso emitir;
    // The current time, ms since the Unix epoch; empty: the system clock.
    std::function<std::int64_t()> agora;
};

// Takes the gate, runs the hosts guard, then the job; the gate is given back on every outcome.
[[nodiscard]] std::expected<std::string, ErroComando>
iniciar_instalacao(Estado& estado, const AmbienteInstalacao& ambiente, std::string_view slug);

// The job itself; the caller holds the gate and has run the hosts guard. Answers the version
// now installed.
[[nodiscard]] std::expected<std::string, ErroComando>
executar_instalacao(Estado& estado, const AmbienteInstalacao& ambiente, std::string_view slug,
                    bool pular_se_atual);

// The first usable catalog item with this slug; none when there is none or the catalog
// cannot be fetched.
[[nodiscard]] std::optional<ExtensaoCatalogo> buscar_item_do_catalogo(Estado& estado,
                                                                      std::string_view slug);

// GET /api/download/{slug} without following the redirect: the "Location" it names.
[[nodiscard]] std::expected<std::string, ErroComando>
pedir_endereco_de_download(Estado& estado, std::string_view slug);

} // namespace vantorell
