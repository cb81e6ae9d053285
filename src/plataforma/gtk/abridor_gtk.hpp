#pragma once
// Opens an address in the default browser through the desktop's URI handler, never a shell.
// The caller has already checked the address against the opener's scope.

#include <optional>
#include <string>

namespace vantorell {

// None on success, else the system's error text.
[[nodiscard]] std::optional<std::string> abrir_no_navegador_padrao(const std::string& endereco);

} // namespace vantorell
