/*
 * Trims white space from both ends of a text by narrowing a view, so nothing is copied and the
 * result is valid only as long as the caller's text. Each step tries sequences of one to three
 * bytes at an end, decodes a candidate only once it is known to be well formed, and stops when
 * none is a space.
 */
#include "comum/espacos.hpp"

#include "comum/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vantorell {
namespace {

// The ranges cover tab to carriage return and U+2000 to U+200A; the zero-width space U+200B lies
// just outside and is kept.
bool espaco(std::uint32_t c) {
    constexpr std::array<std::uint32_t, 9> avulsos = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                                      0x2029, 0x202F, 0x205F, 0x3000};
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A)) {
        return true;
    }
    return std::ranges::find(avulsos, c) != std::ranges::end(avulsos);
}

// Code point of the well-formed sequence of `n` bytes starting at `p`.
std::uint32_t ponto(std::string_view s, std::size_t p, std::size_t n) {
    const auto b = [&](std::size_t k) {
        return static_cast<std::uint8_t>(s[p + k]);
    };
    switch (n) {
    case 1:
        return b(0);
    case 2:
        return ((b(0) & 0x1FU) << 6) | (b(1) & 0x3FU);
    case 3:
        return ((b(0) & 0x0FU) << 12) | ((b(1) & 0x3FU) << 6) | (b(2) & 0x3FU);
    default:
        return ((b(0) & 0x07U) << 18) | ((b(1) & 0x3FU) << 12) | ((b(2) & 0x3FU) << 6) |
               (b(3) & 0x3FU);
    }
}

// Every White_Space character is at most three bytes long; only these lengths matter.
bool espaco_em(std::string_view s, std::size_t p, std::size_t n) {
    if (p + n > s.size()) {
        return false;
    }
    const auto b0 = static_cast<std::uint8_t>(s[p]);
    // The lead byte fixes the sequence length. Continuation bytes and four-byte leads give 0,
    // which equals no n and so is never a space.
    const std::size_t esperado = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : 0;
    if (esperado != n) {
        return false;
    }
    // Must come before ponto, which masks bits without checking them. The bytes E3 80 80 pass and
    // decode to 0x3000, a space.
    if (!utf8_valido(s.substr(p, n))) {
        return false;
    }
    return espaco(ponto(s, p, n));
}

} // namespace

std::string_view aparar_espacos(std::string_view texto) {
    bool mudou = true;
    while (mudou && !texto.empty()) {
        mudou = false;
        for (std::size_t n = 1; n <= 3; ++n) {
            if (espaco_em(texto, 0, n)) {
                texto.remove_prefix(n);
                mudou = true;
                break;
            }
        }
    }
    mudou = true;
    while (mudou && !texto.empty()) {
        mudou = false;
        // From the end the length is unknown, so each possible start is tried. For a text ending
        // in C2 A0, n = 1 sees a continuation byte and fails, n = 2 finds the lead and matches.
        // Bounding n by the size keeps the subtraction from wrapping.
        for (std::size_t n = 1; n <= 3 && n <= texto.size(); ++n) {
            if (espaco_em(texto, texto.size() - n, n)) {
                texto.remove_suffix(n);
                mudou = true;
                break;
            }
        }
    }
    return texto;
}

} // namespace vantorell
