// The state files' readers: the queue, the post-install records and the extension-folder lock
// owner. A list that reads is written and reads back the same.
#include "apoio_fuzz.hpp"
#include "local/trava.hpp"
#include "painel/conferencias.hpp"
#include "painel/fila.hpp"
#include "painel/slug.hpp"

using namespace vantorell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto = fuzz::como_texto(dados, tamanho);

    const auto slugs = slugs_do_texto(texto);
    for (const auto& s : slugs) {
        fuzz::exigir(slug_valido(s), "only valid slugs are read");
    }
    fuzz::exigir(slugs_do_texto(texto_dos_slugs(slugs)) == slugs, "the queue reads back");

    const auto registros = conferencias_do_texto(texto);
    const std::string escrito = texto_das_conferencias(registros);
    fuzz::exigir(texto_das_conferencias(conferencias_do_texto(escrito)) == escrito,
                 "the records read back");

    if (const auto dono = dono_do_texto(texto)) {
        const std::string texto_do = texto_do_dono(*dono);
        const auto relido = dono_do_texto(texto_do);
        fuzz::exigir(relido && texto_do_dono(*relido) == texto_do, "the lock owner reads back");
    }
    return 0;
}
