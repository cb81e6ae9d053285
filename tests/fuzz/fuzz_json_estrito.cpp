// The strict JSON reader (both byte-order-mark rules) and the typed member readers. A value
// that is read must be written and read back unchanged.
#include "apoio_fuzz.hpp"
#include "comum/json_campos.hpp"
#include "comum/json_escrita.hpp"
#include "comum/json_estrito.hpp"

using namespace vantorell;

namespace {

// Each typed reader is tried on each member whatever the member's type, and the results are
// dropped because only a crash counts here. A value that exigir_objeto refuses ends the recursion,
// so the depth follows how deeply objects are nested.
void ler_membros(const nlohmann::json& objeto) {
    if (!exigir_objeto(objeto)) {
        return;
    }
    for (const auto& [nome, valor] : objeto.items()) {
        (void)texto_exigido(objeto, nome);
        (void)texto_opcional(objeto, nome);
        (void)lista_de_textos(objeto, nome);
        (void)lista_de_textos_exigida(objeto, nome);
        (void)booleano(objeto, nome, false);
        (void)inteiro<std::int64_t>(objeto, nome, 0);
        (void)inteiro<std::uint64_t>(objeto, nome, 0);
        (void)inteiro_exigido<std::int32_t>(objeto, nome);
        (void)inteiro_opcional<std::uint16_t>(objeto, nome);
        (void)inteiro_de<std::int8_t>(valor);
        ler_membros(valor);
    }
    (void)texto_exigido(objeto, "ausente");
    (void)membro(objeto, "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto = fuzz::como_texto(dados, tamanho);
    // A refusal under one byte-order-mark rule goes on to the next rule, since the same text may
    // be refused by one and read by the other.
    for (const Bom bom : {Bom::recusar, Bom::pular}) {
        const auto valor = ler_json_estrito(texto, bom);
        if (!valor) {
            continue;
        }
        ler_membros(*valor);
        const std::string escrito = escrever_json(*valor);
        const auto relido = ler_json_estrito(escrito);
        // exigir does not return on failure, so relido holds a value when it is dereferenced
        // below. The written texts are compared, not the values.
        fuzz::exigir(relido.has_value(), "a written value reads back");
        fuzz::exigir(escrever_json(*relido) == escrito, "a written value reads back unchanged");
    }
    return 0;
}
