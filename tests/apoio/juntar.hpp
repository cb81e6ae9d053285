#pragma once
// A test's text built by appending its parts left to right: texts, single characters and
// numbers (in decimal). GCC 12 at -O3 takes a literal joined in front of a temporary string
// ("c" + std::to_string(i)) for an overlapping copy and stops the Release build
// (-Werror=restrict); appending never trips it.

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantorell::teste {

template <typename... Partes> [[nodiscard]] std::string juntar(const Partes&... partes) {
    std::string texto;
    const auto acrescentar = [&texto]<typename P>(const P& parte) {
        if constexpr (std::same_as<P, char>) {
            texto.push_back(parte);
        } else if constexpr (std::is_integral_v<P>) {
            texto.append(std::to_string(parte));
        } else {
            texto.append(std::string_view(parte));
        }
    };
    (acrescentar(partes), ...);
    return texto;
}

} // namespace vantorell::teste
