/*
 * Finds a page file by its exact path and expands its Brotli data in one call, accepting the
 * result only at the recorded size.
 */
#include "lib/recursos.hpp"

#include <brotli/decode.h>

namespace vantorell {

// The result points into the table's own storage, so it is valid only as long as that is.
const Recurso* procurar_recurso(std::span<const Recurso> tabela, std::string_view caminho) {
    for (const Recurso& r : tabela) {
        if (r.caminho == caminho) {
            return &r;
        }
    }
    return nullptr;
}

std::optional<std::string> descomprimir_recurso(const Recurso& recurso) {
    // One byte more than recorded, so data that would decompress to more is caught.
    std::string saida(recurso.tamanho_original + 1, '\0');
    // Goes in as the capacity and comes back as the bytes written: for a recorded 100, the
    // capacity is 101.
    std::size_t tamanho = saida.size();
    const BrotliDecoderResult r =
        BrotliDecoderDecompress(recurso.comprimido.size(), recurso.comprimido.data(), &tamanho,
                                reinterpret_cast<uint8_t*>(saida.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || tamanho != recurso.tamanho_original) {
        return std::nullopt;
    }
    saida.resize(tamanho);
    return saida;
}

} // namespace vantorell
