/*
 * Builds query text by escaping each name and value on its own before the separators are added, so
 * an "&" or "=" inside a value cannot split or end a pair.
 */
#include "api/consulta_formulario.hpp"

namespace vantorell {

std::string codificar_formulario(std::string_view texto) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string saida;
    saida.reserve(texto.size());
    for (const char c : texto) {
        // Unsigned, because a plain char may be negative and would then index outside `hex`; byte
        // 0xC3 gives 12 and 3, written "%C3".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '*' || b == '-' || b == '.' || b == '_') {
            saida += c;
        } else if (b == ' ') {
            saida += '+';
        } else {
            saida += '%';
            saida += hex[b >> 4];
            saida += hex[b & 0x0F];
        }
    }
    return saida;
}

std::string codificar_consulta(std::span<const ParConsulta> pares) {
    std::string saida;
    for (const auto& [nome, valor] : pares) {
        if (!saida.empty()) {
            saida += '&';
        }
        saida += codificar_formulario(nome);
        saida += '=';
        saida += codificar_formulario(valor);
    }
    return saida;
}

} // namespace vantorell
