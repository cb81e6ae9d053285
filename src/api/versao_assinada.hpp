#pragma once
// The site's signed version information for one product, and the query of its two lookups.

#include "comum/json_campos.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorell {

struct InfoUpdate {
    std::optional<std::string> latest;
    std::optional<std::string> manifest;
    std::optional<std::string> manifestSignature;

    friend bool operator==(const InfoUpdate&, const InfoUpdate&) = default;
};

[[nodiscard]] Campo<InfoUpdate> ler_info_update(const nlohmann::json& valor);

// Only the exact text "beta" selects the beta lookup.
[[nodiscard]] bool canal_e_beta(const std::optional<std::string>& canal);

using ParesConsulta = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kCaminhoVersaoEstavel = "/api/v1/updates";
constexpr std::string_view kCaminhoVersaoBeta = "/api/app/atualizacao-beta";

// "product", "channel" = "stable", then "version" only when an installed version is known.
[[nodiscard]] ParesConsulta pares_versao_estavel(std::string_view slug,
                                                 const std::optional<std::string>& instalada);
// "product", then "version" only when known.
[[nodiscard]] ParesConsulta pares_versao_beta(std::string_view slug,
                                              const std::optional<std::string>& instalada);

} // namespace vantorell
