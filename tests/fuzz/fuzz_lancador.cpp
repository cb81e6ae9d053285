// The reading of an elevated helper's answer: its last line as a result code.
#include "apoio_fuzz.hpp"
#include "efeitos/lancador.hpp"

using namespace vantorell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    (void)ler_codigo_do_instalador(fuzz::como_texto(dados, tamanho));
    return 0;
}
