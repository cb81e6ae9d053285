#pragma once
// The application's own update, as the page drives it: a check that keeps what it found in
// `Estado`, and an install that downloads it with progress events, has the facility verify
// and put it in place, and restarts into the new version.

#include "lib/configuracao.hpp"
#include "lib/despachante.hpp"
#include "lib/estado.hpp"
#include "plataforma/atualizador.hpp"
#include "plataforma/casca.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

// The slug under which the page shows the application's own progress.
inline constexpr std::string_view kSlugDoApp = "vantorell-app";

// The base address followed by the endpoint's path, with the facility's placeholders left as
// written; the address parser's text when the result is not a valid address.
[[nodiscard]] std::expected<std::string, std::string>
endpoint_de_atualizacao(std::string_view endereco_do_site);

// {"versao", "notas"}, in this order; "notas" null when the site gave none.
[[nodiscard]] nlohmann::ordered_json versao_nova_em_json(const AtualizacaoApp& atualizacao);

// `app_procurar_atualizacao`: the answer's JSON text (the new version, or null).
[[nodiscard]] ResultadoComando app_procurar_atualizacao(Estado& estado,
                                                        const Configuracao& configuracao,
                                                        const FabricaAtualizador& fabrica);

// `app_instalar_atualizacao`: does not return on success (the program restarts). When the
// restart itself fails, the new version is in place and the command says so. Progress goes
// to the shell when there is one.
[[nodiscard]] ResultadoComando app_instalar_atualizacao(Estado& estado,
                                                        const Configuracao& configuracao,
                                                        const FabricaAtualizador& fabrica,
                                                        Casca* casca);

} // namespace vantorell
