#pragma once
// The names an effect is made of: its folder under the shared plug-in folder, its bundles,
// its version text and the helper's arguments that carry them.

#include "efeitos/codigo_ajudante.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// Most names an effect lists.
inline constexpr std::size_t maximo_de_arquivos_do_efeito = 16;
// Longest version text an effect may carry: the longest signed version (4 parts of 6 digits).
inline constexpr std::size_t maximo_da_versao_do_efeito = 27;

// The effects base folder below the system root, one component per folder.
inline constexpr std::array<std::string_view, 8> componentes_da_pasta_dos_efeitos = {
    "Library", "Application Support", "Adobe",    "Common", "Plug-ins",
    "7.0",     "MediaCore",           "Vantorell"};

// The version file inside an effect folder: the version text alone, no line end.
inline constexpr std::string_view arquivo_de_versao = "versao.txt";

// "/Library/Application Support/Adobe/Common/Plug-ins/7.0/MediaCore/Vantorell" under `raiz`.
[[nodiscard]] std::filesystem::path pasta_dos_efeitos(const std::filesystem::path& raiz);

// 5 to 64 bytes ending in ".aex" (this case), the stem made of 0-9, A-Z and a-z only.
[[nodiscard]] bool nome_aex_valido(std::string_view nome);
// X.aex becomes X.plugin; any other name is returned unchanged.
[[nodiscard]] std::string nome_do_plugin(std::string_view nome);
// 1 to 40 ASCII letters.
[[nodiscard]] bool pasta_de_efeito_valida(std::string_view nome);
// 1 to 27 bytes, each a digit or ".".
[[nodiscard]] bool versao_de_efeito_valida(std::string_view versao);
// Exactly 64 hexadecimal digits, either case.
[[nodiscard]] bool sha256_hex_valido(std::string_view texto);

// The pieces of a ","-separated list (empty pieces kept, nothing trimmed): 1 to 16 names,
// each passing `nome_aex_valido`; otherwise the bad-request code.
[[nodiscard]] std::expected<std::vector<std::string>, CodigoAjudante>
ler_lista_de_arquivos(std::string_view texto);

} // namespace vantorell
