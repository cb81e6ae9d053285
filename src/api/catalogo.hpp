#pragma once
// The catalog of what the maker offers: CEP extensions and effect packages.

#include "api/cliente_site.hpp"
#include "api/erro_api.hpp"
#include "comum/json_campos.hpp"
#include "lib/idioma.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vantorell {

struct ExtensaoCatalogo {
    std::string slug;
    std::string nome;
    std::string bundle;
    std::vector<std::string> antigos; // earlier bundle ids
    std::optional<std::string> resumo;
    std::vector<std::string> hosts;
    std::vector<std::string> plataformas; // absent: plataformas_padrao()
    bool sem_suporte_mac = false;         // member "semSuporteMac"
};

struct EfeitoCatalogo {
    std::string slug;
    std::string nome;
    std::optional<std::string> resumo;
    std::string pasta;
    std::vector<std::string> arquivos;
    std::vector<std::string> plataformas; // absent: plataformas_padrao()
};

// Both lists in the order received.
struct Catalogo {
    std::vector<ExtensaoCatalogo> extensoes;
    std::vector<EfeitoCatalogo> efeitos;
};

[[nodiscard]] Campo<ExtensaoCatalogo> decodificar_extensao_catalogo(const nlohmann::json& valor);
[[nodiscard]] Campo<EfeitoCatalogo> decodificar_efeito_catalogo(const nlohmann::json& valor);
// One bad entry fails the whole catalog.
[[nodiscard]] Campo<Catalogo> decodificar_catalogo(const nlohmann::json& valor);

// "/api/app/catalogo?idioma=" followed by the language's code.
[[nodiscard]] std::string caminho_do_catalogo(Idioma idioma);
// The request and the reading of its answer, for a caller that sends it with others.
[[nodiscard]] PedidoHttp pedido_catalogo(const ClienteSite& cliente);
[[nodiscard]] std::expected<Catalogo, ErroApi> catalogo_da_resposta(ResultadoHttp resultado);
// GET of the catalog in the current language; fetched afresh on every call.
[[nodiscard]] std::expected<Catalogo, ErroApi> buscar_catalogo(const ClienteSite& cliente);

} // namespace vantorell
