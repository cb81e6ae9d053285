// Strict Base64 and UTF-8: a text that decodes is the canonical encoding of what it decodes
// to; the lossy UTF-8 decoding always gives valid UTF-8 and keeps valid text as it is.
#include "apoio_fuzz.hpp"
#include "comum/base64.hpp"
#include "comum/utf8.hpp"

using namespace vantorell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto = fuzz::como_texto(dados, tamanho);
    if (const auto bytes = base64_decodificar(texto)) {
        const std::string cru(bytes->begin(), bytes->end());
        fuzz::exigir(base64_codificar(cru) == texto, "strict Base64 is canonical");
    }
    const std::string codificado = base64_codificar(texto);
    const auto decodificado = base64_decodificar(codificado);
    fuzz::exigir(decodificado && std::string(decodificado->begin(), decodificado->end()) == texto,
                 "Base64 round trip");

    const std::string substituido = utf8_com_substituicao(texto);
    fuzz::exigir(utf8_valido(substituido), "the lossy decoding gives valid UTF-8");
    if (utf8_valido(texto)) {
        fuzz::exigir(substituido == texto, "valid UTF-8 is kept as it is");
    }
    return 0;
}
