/*
 * Accepts a slug by ASCII byte ranges alone, so the locale and uppercase letters never widen the
 * set.
 */
#include "painel/slug.hpp"

#include <algorithm>

namespace vantorell {

bool slug_valido(std::string_view texto) {
    if (texto.empty() || texto.size() > 40) {
        return false;
    }
    return std::ranges::all_of(texto, [](const char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

} // namespace vantorell
