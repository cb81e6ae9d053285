#pragma once
// Small file steps shared by the state files.

#include <filesystem>
#include <optional>
#include <string>

namespace vantorell {

// The whole content of a regular file; none when it is missing or cannot be read.
[[nodiscard]] std::optional<std::string> ler_arquivo_inteiro(const std::filesystem::path& caminho);

// Deletes one file (never a folder); every failure is ignored.
void apagar_arquivo(const std::filesystem::path& caminho);

} // namespace vantorell
