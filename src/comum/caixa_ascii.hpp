#pragma once
// ASCII letter case, for protocol words (schemes, hosts, header and attribute names): only
// A-Z change; every other byte, UTF-8 included, is compared and kept as it is.

#include <string>
#include <string_view>

namespace vantorell {

[[nodiscard]] char minuscula_ascii(char c);
[[nodiscard]] std::string minusculas_ascii(std::string_view texto);
[[nodiscard]] bool igual_sem_caixa_ascii(std::string_view a, std::string_view b);
[[nodiscard]] bool comeca_sem_caixa_ascii(std::string_view texto, std::string_view prefixo);

} // namespace vantorell
