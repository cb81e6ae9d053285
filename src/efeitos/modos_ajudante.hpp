#pragma once
// The privileged helper modes: the executable run again, as root, to do one checked file
// step. Every argument is checked before anything is touched; every step works relative to
// folders opened without following links, below the system root of the settings.

#include "efeitos/codigo_ajudante.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace vantorell {

// "--efeito-instalar" followed by 1 to 16 groups of: package path, its SHA-256, effect folder
// name, version text, file list. Installs group after group; the first failure ends the run
// with 100 x (group + 1) + its code. A wrong argument count is the plain 10.
[[nodiscard]] CodigoAjudante modo_instalar_efeitos(const std::filesystem::path& raiz,
                                                   const std::vector<std::string>& argumentos);

// "--efeito-remover", effect folder name, file list: removes the effect's bundles and its
// version file, then the effect folder and the effects folder when they are left empty.
[[nodiscard]] CodigoAjudante modo_remover_efeito(const std::filesystem::path& raiz,
                                                 const std::vector<std::string>& argumentos);

// "--extensao-retirar-comum", bundle id: moves the all-users copies of that extension into the
// guard folder beside the all-users extensions folder. Prints nothing.
[[nodiscard]] CodigoAjudante modo_retirar_comum(const std::filesystem::path& raiz,
                                                const std::vector<std::string>& argumentos);

// The two effects modes as the process runs them: the code printed in decimal and a line
// feed on standard output, then the code as the exit status (the system keeps its low 8 bits).
[[nodiscard]] int executar_instalar_efeitos(const std::filesystem::path& raiz,
                                            const std::vector<std::string>& argumentos);
[[nodiscard]] int executar_remover_efeito(const std::filesystem::path& raiz,
                                          const std::vector<std::string>& argumentos);

} // namespace vantorell
