#pragma once
// Form encoding of query pairs: a space becomes "+", letters, digits and "*-._" stay, every
// other byte becomes "%" and two upper-case hex digits.

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vantorell {

using ParConsulta = std::pair<std::string, std::string>;

[[nodiscard]] std::string codificar_formulario(std::string_view texto);
// "name=value" pairs joined by "&", in the given order; empty for no pairs.
[[nodiscard]] std::string codificar_consulta(std::span<const ParConsulta> pares);

} // namespace vantorell
