/*
 * Converts between bytes and Base64 text, working through a 24-bit group that holds three bytes or
 * four 6-bit digits. The encoder indexes the alphabet directly, while the decoder uses the inverse
 * table built from it at compile time, so the two cannot disagree. The decoder gives no partial
 * result: one bad group discards everything.
 */
#include "comum/base64.hpp"

#include <array>
#include <cstdint>

namespace vantorell {
namespace {

constexpr std::string_view kAlfabeto =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its digit, or to -1 when it is outside the alphabet. "=" also stays at
// -1, which is how padding in a wrong place gets refused.
constexpr std::array<std::int8_t, 256> tabela() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) {
        v = -1;
    }
    for (std::size_t i = 0; i < kAlfabeto.size(); ++i) {
        t[static_cast<unsigned char>(kAlfabeto[i])] = static_cast<std::int8_t>(i);
    }
    return t;
}
constexpr std::array<std::int8_t, 256> kValores = tabela();

} // namespace

std::optional<std::vector<unsigned char>> base64_decodificar(std::string_view texto) {
    if (texto.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> saida;
    saida.reserve(texto.size() / 4 * 3);
    for (std::size_t i = 0; i < texto.size(); i += 4) {
        const bool ultimo = i + 4 == texto.size();
        // Padding is looked for only in the last group. "Zg==" has 2: Z is 25 and g is 32, which
        // with two zero digits shifted in gives 0x660000, so the single byte 0x66 ("f") comes out.
        std::size_t enchimento = 0;
        if (ultimo) {
            if (texto[i + 3] == '=') {
                enchimento = texto[i + 2] == '=' ? 2 : 1;
            }
        }
        std::uint32_t grupo = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            if (k >= 4 - enchimento) {
                grupo <<= 6U;
                continue;
            }
            // The cast to unsigned char matters: where char is signed, a byte above 0x7F would
            // give a negative index.
            const std::int8_t v = kValores[static_cast<unsigned char>(texto[i + k])];
            if (v < 0) {
                return std::nullopt;
            }
            grupo = (grupo << 6U) | static_cast<std::uint32_t>(v);
        }
        // Unused bits of a padded group must be zero, so each text has one decoding.
        if ((enchimento == 1 && (grupo & 0xFFU) != 0) ||
            (enchimento == 2 && (grupo & 0xFFFFU) != 0)) {
            return std::nullopt;
        }
        saida.push_back(static_cast<unsigned char>(grupo >> 16U));
        if (enchimento < 2) {
            saida.push_back(static_cast<unsigned char>((grupo >> 8U) & 0xFFU));
        }
        if (enchimento < 1) {
            saida.push_back(static_cast<unsigned char>(grupo & 0xFFU));
        }
    }
    return saida;
}

std::string base64_codificar(std::string_view bytes) {
    std::string saida;
    // Rounds up to whole groups: 4 bytes take (4 + 2) / 3 * 4 = 8 characters.
    saida.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes taken by this group, fewer than 3 only in the last one. One byte yields two digits
        // and "==", two bytes yield three digits and "=".
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t grupo = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))
                              << 16U;
        if (n > 1) {
            grupo |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
        }
        if (n > 2) {
            grupo |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
        }
        saida.push_back(kAlfabeto[(grupo >> 18U) & 0x3FU]);
        saida.push_back(kAlfabeto[(grupo >> 12U) & 0x3FU]);
        saida.push_back(n > 1 ? kAlfabeto[(grupo >> 6U) & 0x3FU] : '=');
        saida.push_back(n > 2 ? kAlfabeto[grupo & 0x3FU] : '=');
    }
    return saida;
}

} // namespace vantorell
