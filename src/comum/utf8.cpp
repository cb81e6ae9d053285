/*
 * Checks and repairs UTF-8 with one classifier, sequencia: its sign tells good from bad, its
 * magnitude how many bytes to step over. That step is never zero, so both loops end.
 */
#include "comum/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace vantorell {
namespace {

// Length of the well-formed sequence at `i` (Unicode Table 3-7), or the length of the
// maximal ill-formed subpart as a negative number.
int sequencia(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) {
        return static_cast<std::uint8_t>(s[k]);
    };
    const std::uint8_t c = b(i);
    if (c < 0x80) {
        return 1;
    }
    int n = 0;
    // Bounds of the second byte only. The branches narrow them to shut out overlong forms,
    // surrogates (ED A0 to ED BF) and values above U+10FFFF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c == 0xE0) {
        n = 3;
        lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        n = 3;
    } else if (c == 0xED) {
        n = 3;
        hi = 0x9F;
    } else if (c == 0xF0) {
        n = 4;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        n = 4;
    } else if (c == 0xF4) {
        n = 4;
        hi = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < n; ++k) {
        const std::size_t j = i + static_cast<std::size_t>(k);
        if (j >= s.size()) {
            // The text ends inside a sequence: a final E2 82 gives -2, one bad sequence of two
            // bytes.
            return -k;
        }
        const std::uint8_t d = b(j);
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        if (d < min || d > max) {
            // The byte that does not fit is left out of the count, as it may start a sequence
            // itself: E2 41 gives -1, and 41 is then read as "A".
            return -k;
        }
    }
    return n;
}

} // namespace

bool utf8_valido(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = sequencia(bytes, i);
        if (n < 0) {
            return false;
        }
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string utf8_com_substituicao(std::string_view bytes) {
    std::string saida;
    saida.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = sequencia(bytes, i);
        if (n > 0) {
            saida.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            saida.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-n);
        }
    }
    return saida;
}

} // namespace vantorell
