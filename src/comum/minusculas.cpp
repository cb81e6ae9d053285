/*
 * Lower-cases UTF-8 text with ICU, after replacing invalid bytes. If the first output buffer is
 * too short, the call is repeated once with the length ICU asked for; on an ICU failure the
 * repaired text comes back with its case unchanged.
 */
#include "comum/minusculas.hpp"

#include "comum/utf8.hpp"

#include <unicode/ucasemap.h>

namespace vantorell {

std::string minusculas_unicode(std::string_view bruto) {
    std::string texto = utf8_com_substituicao(bruto);
    UErrorCode erro = U_ZERO_ERROR;
    // The root locale: no language's special rules (Turkish dotless i and the like).
    UCaseMap* mapa = ucasemap_open("", 0, &erro);
    if (U_FAILURE(erro) != 0 || mapa == nullptr) {
        return texto;
    }
    std::string saida(texto.size() + 16, '\0');
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        // ICU does nothing when handed a code that already holds a failure, so each try starts
        // clean.
        erro = U_ZERO_ERROR;
        const int32_t n =
            ucasemap_utf8ToLower(mapa, saida.data(), static_cast<int32_t>(saida.size()),
                                 texto.data(), static_cast<int32_t>(texto.size()), &erro);
        if (erro == U_BUFFER_OVERFLOW_ERROR) {
            saida.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        if (U_FAILURE(erro) != 0) {
            break;
        }
        saida.resize(static_cast<std::size_t>(n));
        ucasemap_close(mapa);
        return saida;
    }
    ucasemap_close(mapa);
    return texto;
}

} // namespace vantorell
