#pragma once
// Who is signed in: the account overview.
//
// Members read from the answer (an object; every other member is ignored):
//   "email"  optional text (absent or null: none).
//   "canais" optional object: product slug -> release channel text, or null for no channel.
//            Absent: no channels. Present, it must be an object (null or any other type fails
//            the decoding, as for a list member), and each value a text or null.
// Only the exact channel text "beta" changes anything for the callers.

#include "api/cliente_site.hpp"
#include "api/erro_api.hpp"
#include "comum/json_campos.hpp"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

struct Conta {
    std::optional<std::string> email;
    // Slug -> channel; a slug given null is left out.
    std::map<std::string, std::string, std::less<>> canais;
};

// The channel of one product, if the account assigns one.
[[nodiscard]] std::optional<std::string> canal_do_produto(const Conta& conta,
                                                          std::string_view slug);

[[nodiscard]] Campo<Conta> decodificar_conta(const nlohmann::json& valor);

// The request and the reading of its answer, for a caller that sends it with others.
[[nodiscard]] PedidoHttp pedido_conta(const ClienteSite& cliente);
[[nodiscard]] std::expected<std::optional<Conta>, ErroApi>
conta_da_resposta(ResultadoHttp resultado);

// GET of the account overview with the session cookies. None: nobody is signed in (a 401,
// whose body is not read); none is never an error.
[[nodiscard]] std::expected<std::optional<Conta>, ErroApi> buscar_conta(const ClienteSite& cliente);

} // namespace vantorell
