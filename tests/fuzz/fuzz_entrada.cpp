// The entry routine: the mode dispatch over a fuzzed argument list and the update-link
// reader. The helper modes are stand-ins; the queue lives in a temporary HOME.
#include "apoio_fuzz.hpp"
#include "efeitos/entrada.hpp"
#include "painel/fila.hpp"
#include "painel/slug.hpp"

#include <cstdlib>
#include <unistd.h>

using namespace vantorell;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char modelo[] = "/tmp/vantorell-fuzz-entrada-XXXXXX";
    if (::mkdtemp(modelo) == nullptr) {
        std::abort();
    }
    ::setenv("HOME", modelo, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    // A fresh queue each time, so one input never depends on the ones before.
    (void)::unlink(arquivo_da_fila().c_str());
    const auto argumentos = fuzz::partes(fuzz::como_texto(dados, tamanho), 8);
    for (const auto& a : argumentos) {
        if (const auto slug = slug_do_link(a)) {
            fuzz::exigir(slug_valido(*slug), "a link gives a valid slug");
        }
    }
    int chamadas = 0;
    ModosDeEntrada modos;
    modos.instalar_efeitos = [&](const std::vector<std::string>&) {
        return ++chamadas, 1;
    };
    modos.remover_efeito = [&](const std::vector<std::string>&) {
        return ++chamadas, 2;
    };
    modos.retirar_comum = [&](const std::vector<std::string>&) {
        return ++chamadas, 3;
    };
    modos.executar_app = [&] {
        ++chamadas;
    };
    const int status = despachar_modo(argumentos, modos);
    fuzz::exigir(chamadas == 1, "exactly one mode runs");
    fuzz::exigir(status >= 0 && status <= 3, "the status is the mode's");
    for (const auto& s : ler_fila()) {
        fuzz::exigir(slug_valido(s), "only valid slugs are queued");
    }
    return 0;
}
