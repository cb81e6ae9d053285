#pragma once
// The download address of an effect package that the site hands out.

#include "api/cliente_site.hpp"
#include "api/erro_api.hpp"
#include "comum/json_campos.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace vantorell {

struct DownloadGratis {
    // Absolute address; checked against the allowed download hosts before any use.
    std::string url;
};

[[nodiscard]] Campo<DownloadGratis> decodificar_download_gratis(const nlohmann::json& valor);

// POST of {"product": produto, "version": versao}.
[[nodiscard]] std::expected<DownloadGratis, ErroApi>
pedir_download_gratis(const ClienteSite& cliente, std::string_view produto,
                      std::string_view versao);

} // namespace vantorell
