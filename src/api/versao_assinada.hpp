#pragma once
// The site's signed version information for one product, and the query of its two lookups.

#include "api/cliente_site.hpp"
#include "api/consulta_formulario.hpp"
#include "api/erro_api.hpp"
#include "comum/json_campos.hpp"

#include <expected>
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

using ParesConsulta = std::vector<ParConsulta>;

inline constexpr std::string_view kCaminhoVersaoEstavel = "/api/v1/updates";
inline constexpr std::string_view kCaminhoVersaoBeta = "/api/app/atualizacao-beta";

// "product", "channel" = "stable", then "version" only when an installed version is known.
[[nodiscard]] ParesConsulta pares_versao_estavel(std::string_view slug,
                                                 const std::optional<std::string>& instalada);
// "product", then "version" only when known.
[[nodiscard]] ParesConsulta pares_versao_beta(std::string_view slug,
                                              const std::optional<std::string>& instalada);

// The request of one lookup: the beta endpoint for the channel "beta", else the stable one.
[[nodiscard]] PedidoHttp pedido_versao_assinada(const ClienteSite& cliente, std::string_view slug,
                                                const std::optional<std::string>& instalada,
                                                const std::optional<std::string>& canal);
// A lookup's answer as read, its contents unjudged.
[[nodiscard]] std::expected<InfoUpdate, ErroApi> info_da_resposta(ResultadoHttp resultado);

// GET on the stable endpoint through `cliente` (the redirect-following client). The answer is
// handed back as read, its contents unjudged.
[[nodiscard]] std::expected<InfoUpdate, ErroApi>
buscar_versao_estavel(const ClienteSite& cliente, std::string_view slug,
                      const std::optional<std::string>& instalada);
// The beta endpoint for the channel "beta", otherwise `buscar_versao_estavel`.
[[nodiscard]] std::expected<InfoUpdate, ErroApi>
buscar_versao_assinada(const ClienteSite& cliente, std::string_view slug,
                       const std::optional<std::string>& instalada,
                       const std::optional<std::string>& canal);

} // namespace vantorell
