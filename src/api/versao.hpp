#pragma once
// Version texts: the syntax of a signed version and the numeric order of any two texts.

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vantorell {

// 2 to 4 "."-separated parts, each 1 to 6 ASCII digits (leading zeros allowed).
[[nodiscard]] bool versao_valida(std::string_view versao);

// One number per "."-separated part, so never empty. A part counts as its value when it is
// an optional "+" followed by ASCII digits that fit in 64 bits; any other part counts as 0.
[[nodiscard]] std::vector<std::uint64_t> numeros_da_versao(std::string_view versao);

// Part by part from the left, the shorter list padded with zeros.
[[nodiscard]] std::strong_ordering comparar_versoes(std::string_view a, std::string_view b);

} // namespace vantorell
