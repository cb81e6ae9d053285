// The stored session text: whatever reads must be accepted by the jar's own filter or left
// out, and what the reader gives must be written and read back.
#include "api/jarra_cookies.hpp"
#include "api/texto_sessao.hpp"
#include "apoio_fuzz.hpp"

using namespace vantorell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const auto cookies = ler_texto_sessao(fuzz::como_texto(dados, tamanho));
    if (!cookies) {
        return 0;
    }
    fuzz::exigir(cookies->size() <= kMaximoCookiesNaSessao, "the cookie cap holds");
    if (const auto texto = escrever_texto_sessao(*cookies)) {
        const auto relidos = ler_texto_sessao(*texto);
        fuzz::exigir(relidos.has_value() || texto->size() > kLimiteTextoSessao,
                     "a written session reads back");
    }
    static JarraCookies jarra;
    std::size_t aceitos = 0;
    for (const auto& c : *cookies) {
        aceitos += cookie_aceito_na_jarra(c) ? 1 : 0;
    }
    fuzz::exigir(jarra.substituir(*cookies) == cookies->size() - aceitos,
                 "the jar leaves out exactly the refused records");
    (void)jarra.listar();
    return 0;
}
