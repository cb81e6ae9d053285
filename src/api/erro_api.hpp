#pragma once
// How a failed site request reaches the user: one value, `ErroApi`, with its text already in
// the current language.

#include "comum/json_campos.hpp"
#include "lib/idioma.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

struct ErroApi {
    std::string mensagem;
    // "network" when no usable answer came; otherwise the site's `code`, or none.
    std::optional<std::string> codigo;
    // The answer's HTTP status; 0 when there was none (or its body could not be used).
    std::uint16_t status = 0;
};

// The error body the site sends with a non-success answer. Other members are ignored.
struct ErroSite {
    std::optional<std::string> error;
    std::optional<std::string> code;
};

// The description of an answer whose body is not the expected record.
inline constexpr std::string_view descricao_corpo_indecodificavel = "error decoding response body";
inline constexpr std::string_view codigo_rede = "network";

[[nodiscard]] Campo<ErroSite> decodificar_erro_site(const nlohmann::json& valor);
// The body as an `ErroSite`, or none when it is not one (not JSON, not an object, bad members).
[[nodiscard]] std::optional<ErroSite> ler_erro_site(std::string_view corpo);

// The HTTP client failed (or the body was unusable): `descricao` is its own text, untranslated.
[[nodiscard]] ErroApi erro_de_rede_em(Idioma idioma, std::string_view descricao);
[[nodiscard]] ErroApi erro_de_rede(std::string_view descricao);

// An answer with an unexpected status; `corpo` none: the body could not be read.
[[nodiscard]] ErroApi erro_de_resposta_em(Idioma idioma, std::uint16_t status,
                                          std::optional<std::string_view> corpo);
[[nodiscard]] ErroApi erro_de_resposta(std::uint16_t status, std::optional<std::string_view> corpo);

} // namespace vantorell
