#pragma once
// The check of a downloaded ZXP package and its extraction into staging. The package is opened
// once: the same open file is checked and then extracted, so nothing can swap it in between.

#include "local/zip_leitor.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vantorell {

// Opens the package file and reads its central directory.
// Failures: "abrir pacote: {e}", "o pacote não é um ZXP válido".
[[nodiscard]] std::expected<ZipLeitor, std::string>
abrir_pacote(const std::filesystem::path& pacote);

// Every entry safe and readable, "META-INF/signatures.xml" present, and "CSXS/manifest.xml"
// naming the expected bundle id and version. Reads only the manifest's data.
[[nodiscard]] std::expected<void, std::string>
conferir_pacote_zxp(ZipLeitor& pacote, std::string_view bundle, std::string_view versao);

// Extracts the checked package into a staging folder that must not exist yet.
[[nodiscard]] std::expected<void, std::string> extrair_pacote(ZipLeitor& pacote,
                                                              const std::filesystem::path& staging);

// Whether the path exists, links followed; a failed look-up counts as absent.
[[nodiscard]] bool caminho_existe(const std::filesystem::path& caminho);

// None for a successful removal of the staging folder, else "limpar staging: {e}".
[[nodiscard]] std::optional<std::string> mensagem_limpar_staging(const std::error_code& resultado);

} // namespace vantorell
