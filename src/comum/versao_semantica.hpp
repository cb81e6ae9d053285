#pragma once
// Semantic versions ("MAJOR.MINOR.PATCH[-PRE][+BUILD]"): the shell's identity carries the
// application's one, and the self-update orders an offered version against it.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

struct VersaoSemantica {
    std::uint64_t maior = 0;
    std::uint64_t menor = 0;
    std::uint64_t correcao = 0;
    std::string pre_lancamento;
    std::string compilacao;
    friend bool operator==(const VersaoSemantica&, const VersaoSemantica&) = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]", numbers without leading zeros, identifiers of
// [0-9A-Za-z-] that are never empty, numeric pre-release identifiers without leading zeros;
// none otherwise.
[[nodiscard]] std::optional<VersaoSemantica> ler_versao_semantica(std::string_view texto);

// Precedence: the three numbers, then a pre-release below its release, then identifier by
// identifier (numeric ones numerically and below alphanumeric ones, alphanumeric ones in
// ASCII order), then more identifiers above fewer. Build metadata does not count.
[[nodiscard]] std::strong_ordering comparar_versoes_semanticas(const VersaoSemantica& a,
                                                               const VersaoSemantica& b);

} // namespace vantorell
