#pragma once
// The error every command fails with, and its form on the way to the page.

#include "api/erro_api.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vantorell {

struct ErroComando {
    // Already in the user's language.
    std::string mensagem;
    // A fixed code the page or the watcher can test ("network", "ocupado", "host_aberto",
    // or one passed on from the site).
    std::optional<std::string> codigo;
};

// The text as given (callers translate first), no code.
[[nodiscard]] ErroComando erro_de_texto(std::string texto);
[[nodiscard]] ErroComando erro_com_codigo(std::string mensagem, std::string codigo);
// A site failure: message and code taken over, the HTTP status dropped.
[[nodiscard]] ErroComando erro_de_api(ErroApi erro);

// {"codigo": text or null, "mensagem": text}, as a map (keys in byte order).
[[nodiscard]] nlohmann::json erro_em_json(const ErroComando& erro);

} // namespace vantorell
