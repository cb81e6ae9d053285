/*
 * Folds and compares text byte by byte without consulting the locale, so the result does not
 * depend on the user's settings.
 */
#include "comum/caixa_ascii.hpp"

namespace vantorell {

char minuscula_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string minusculas_ascii(std::string_view texto) {
    std::string saida(texto);
    for (char& c : saida) {
        c = minuscula_ascii(c);
    }
    return saida;
}

bool igual_sem_caixa_ascii(std::string_view a, std::string_view b) {
    // Folding never changes a length, so texts of different sizes cannot match.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (minuscula_ascii(a[i]) != minuscula_ascii(b[i])) {
            return false;
        }
    }
    return true;
}

bool comeca_sem_caixa_ascii(std::string_view texto, std::string_view prefixo) {
    // The size test keeps substr from yielding a shorter piece; an empty prefix matches any text.
    return texto.size() >= prefixo.size() &&
           igual_sem_caixa_ascii(texto.substr(0, prefixo.size()), prefixo);
}

} // namespace vantorell
