#pragma once
// The script put into the page before its own scripts: the global `window.casca`.

#include <string>
#include <string_view>

namespace vantorell {

// Name of the script message channel between the page and the shell.
inline constexpr std::string_view canal_da_ponte = "casca";

// The script, bound to this load's token: only messages that carry it are served, which a
// frame of any other origin cannot read.
[[nodiscard]] std::string script_da_ponte(std::string_view ficha);

// The page-side function that delivers events (its name carries the token too).
[[nodiscard]] std::string funcao_de_entrega(std::string_view ficha);

} // namespace vantorell
