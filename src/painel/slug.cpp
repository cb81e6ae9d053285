#include "painel/slug.hpp"

namespace vantorell {

bool slug_valido(std::string_view texto) {
    if (texto.empty() || texto.size() > 40) {
        return false;
    }
    for (const char c : texto) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace vantorell
