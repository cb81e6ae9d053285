#pragma once
// The built-in page's files, stored Brotli-compressed in the executable and served by name.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorell {

struct Recurso {
    // "/" followed by the file name, e.g. "/index.html".
    std::string_view caminho;
    std::string_view tipo_mime;
    std::span<const unsigned char> comprimido;
    std::size_t tamanho_original;
};

// Every file of the page, ordered by path (generated at build time).
[[nodiscard]] std::span<const Recurso> recursos_embutidos();

// The file stored under exactly this path, or none.
[[nodiscard]] const Recurso* procurar_recurso(std::span<const Recurso> tabela,
                                              std::string_view caminho);

// The original bytes; none when the stored data does not decompress to the recorded size.
[[nodiscard]] std::optional<std::string> descomprimir_recurso(const Recurso& recurso);

} // namespace vantorell
