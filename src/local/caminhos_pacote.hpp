#pragma once
// Where one extension version lives inside the app folder on its way in.

#include <filesystem>
#include <string_view>

namespace vantorell {

struct CaminhosPacote {
    std::filesystem::path pacote;   // downloads/<bundle>-<version>.zxp
    std::filesystem::path staging;  // staging/<bundle>
    std::filesystem::path anterior; // anterior/<bundle>: the previous-copy slot
};

// Path arithmetic only; touches nothing.
[[nodiscard]] CaminhosPacote caminhos_do_pacote(const std::filesystem::path& pasta_do_app,
                                                std::string_view bundle, std::string_view versao);

// The package's path with its last extension replaced by "part".
[[nodiscard]] std::filesystem::path arquivo_de_transferencia(const std::filesystem::path& pacote);

} // namespace vantorell
