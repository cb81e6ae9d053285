#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

// The text between `nome="` (its first occurrence anywhere, a plain substring search) and
// the next double quote, copied unchanged (no trimming, no entity decoding); none when
// either is missing. Single quotes or blanks around "=" are not recognised.
[[nodiscard]] std::optional<std::string> ler_atributo_xml(std::string_view texto,
                                                          std::string_view nome);

} // namespace vantorell
