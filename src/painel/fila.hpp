#pragma once
// The update queue "fila.json": a compact JSON array of slugs, in queue order.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

[[nodiscard]] std::filesystem::path arquivo_da_fila();

// The slugs of a slug array text, in order, duplicates kept; elements that break the slug
// rule are dropped. Anything but one array of strings (a BOM, another value, a non-string
// element, trailing text, invalid UTF-8) gives an empty list.
[[nodiscard]] std::vector<std::string> slugs_do_texto(std::string_view texto);
[[nodiscard]] std::string texto_dos_slugs(const std::vector<std::string>& slugs);

// A missing or unreadable file reads as empty.
[[nodiscard]] std::vector<std::string> ler_lista_de_slugs(const std::filesystem::path& arquivo);
[[nodiscard]] std::expected<void, std::string>
gravar_lista_de_slugs(const std::filesystem::path& arquivo, const std::vector<std::string>& slugs);

[[nodiscard]] std::vector<std::string> ler_fila();

// Read, change and write back a slug list file while holding an exclusive lock on the
// sibling "<name>.lock", so that writers in this or another process never lose each other's
// change. The list is written back whatever `mudar` did. The result is the write's, or a
// failure without any change when another holder keeps the lock for longer than `espera`
// (a held lock must never stall a start).
inline constexpr std::chrono::milliseconds kEsperaPelaTrava{3000};
[[nodiscard]] std::expected<void, std::string>
modificar_lista_de_slugs(const std::filesystem::path& arquivo,
                         const std::function<void(std::vector<std::string>&)>& mudar,
                         std::chrono::milliseconds espera = kEsperaPelaTrava);
[[nodiscard]] std::expected<void, std::string>
modificar_fila(const std::function<void(std::vector<std::string>&)>& mudar);

// Removes every occurrence of the slug and writes the queue back (creating "[]" when the
// file was missing); a failed write is ignored.
void tirar_da_fila(std::string_view slug);

} // namespace vantorell
