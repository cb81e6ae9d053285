#pragma once
// The presence file "presenca.json" in the app folder, written at every start for the
// maker's panels (the application itself never reads it).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

// The running executable's path as the system reports it (not made canonical), as bytes;
// none when it cannot be had.
[[nodiscard]] std::optional<std::string> caminho_do_executavel();

// {"protocol":1,"exe":...,"versao":...}, compact, invalid UTF-8 in the path replaced.
[[nodiscard]] std::string texto_da_presenca(std::string_view executavel, std::string_view versao);

[[nodiscard]] std::filesystem::path arquivo_de_presenca();

// Writes the file for this executable; every failure is ignored.
void gravar_presenca(const std::optional<std::string>& executavel, std::string_view versao);

} // namespace vantorell
