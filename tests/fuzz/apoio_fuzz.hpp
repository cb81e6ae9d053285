#pragma once
// Small helpers the fuzz targets share: the input as text, cut into parts, and a stop that
// libFuzzer reports as a crash when a property of a parser does not hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell::fuzz {

inline std::string_view como_texto(const std::uint8_t* dados, std::size_t tamanho) {
    return {reinterpret_cast<const char*>(dados), tamanho};
}

// The text cut at every NUL byte (at most `maximo` parts; the last keeps the rest).
inline std::vector<std::string> partes(std::string_view texto, std::size_t maximo) {
    std::vector<std::string> saida;
    while (saida.size() + 1 < maximo) {
        const auto nul = texto.find('\0');
        if (nul == std::string_view::npos) {
            break;
        }
        saida.emplace_back(texto.substr(0, nul));
        texto.remove_prefix(nul + 1);
    }
    saida.emplace_back(texto);
    return saida;
}

[[noreturn]] inline void violacao(const char* propriedade) {
    std::fprintf(stderr, "property broken: %s\n", propriedade);
    std::abort();
}

inline void exigir(bool condicao, const char* propriedade) {
    if (!condicao) {
        violacao(propriedade);
    }
}

} // namespace vantorell::fuzz
