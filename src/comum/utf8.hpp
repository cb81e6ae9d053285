#pragma once
#include <string>
#include <string_view>

namespace vantorell {

[[nodiscard]] bool utf8_valido(std::string_view bytes);
// Each ill-formed sequence (maximal subpart) becomes U+FFFD.
[[nodiscard]] std::string utf8_com_substituicao(std::string_view bytes);

} // namespace vantorell
