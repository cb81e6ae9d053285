#pragma once
// Where an entry of an effect package belongs: inside one of the listed bundles, under its
// "Contents", or loose outside every bundle.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorell {

// The normal components of an entry's path, in order: empty, "." and ".." components and a
// leading "/" are dropped; invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::vector<std::string> componentes_do_caminho(std::string_view caminho);

struct ForaDosBundles {};

struct DentroDoBundle {
    std::size_t indice = 0;             // in the listed names
    std::vector<std::string> seguintes; // after the bundle component, "Contents" first
};

using ClasseDaEntrada = std::variant<ForaDosBundles, DentroDoBundle>;

// The first component ending in ".plugin" (any case) is the entry's bundle; it must be one of
// the listed names' bundles (ASCII case ignored), and what follows it must start with
// "Contents". A failure is the user's text.
[[nodiscard]] std::expected<ClasseDaEntrada, std::string>
classificar_entrada(std::span<const std::string> componentes,
                    std::span<const std::string> nomes_listados);

} // namespace vantorell
