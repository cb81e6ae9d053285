#pragma once
// Runs a program as a child with HOME set to a test's own folder (and no display when asked),
// the rest of the environment as it is, and waits for it.

#include <filesystem>
#include <string>
#include <vector>

namespace vantorell::teste {

// The exit status, or -1 when it did not start or did not exit normally.
[[nodiscard]] int executar_com_home(std::vector<std::string> argumentos,
                                    const std::filesystem::path& home, bool com_tela = true);

} // namespace vantorell::teste
