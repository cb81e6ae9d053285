// The records of the site's answers, from one strictly read JSON value each, and the version
// texts they carry.
#include "api/catalogo.hpp"
#include "api/conta.hpp"
#include "api/download_gratis.hpp"
#include "api/erro_api.hpp"
#include "api/login_registros.hpp"
#include "api/versao.hpp"
#include "apoio_fuzz.hpp"
#include "comum/json_estrito.hpp"

using namespace vantorell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto = fuzz::como_texto(dados, tamanho);
    (void)ler_erro_site(texto);
    const auto valor = ler_json_estrito(texto);
    // One value is offered to each decoder in turn, so a shape that suits one record is also a
    // wrong shape for the others.
    if (valor) {
        (void)decodificar_catalogo(*valor);
        (void)decodificar_extensao_catalogo(*valor);
        (void)decodificar_efeito_catalogo(*valor);
        if (const auto conta = decodificar_conta(*valor)) {
            (void)canal_do_produto(*conta, "trimline");
        }
        (void)decodificar_download_gratis(*valor);
        (void)ler_pedido_login(*valor);
        (void)ler_aprovado(*valor);
        (void)decodificar_erro_site(*valor);
    }
    // The versions are cut from the raw input, not from the JSON. "1.2", a NUL and "1.3" give a =
    // "1.2" and b = "1.3"; without a NUL there is one part, and a and b are the same string.
    const auto versoes = fuzz::partes(texto, 2);
    const std::string& a = versoes.front();
    const std::string& b = versoes.back();
    (void)versao_valida(a);
    (void)numeros_da_versao(a);
    const auto ab = comparar_versoes(a, b);
    const auto ba = comparar_versoes(b, a);
    // The remaining case follows: if ab is positive, ba can be neither positive nor zero.
    fuzz::exigir((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "version order is antisymmetric");
    fuzz::exigir(comparar_versoes(a, a) == 0, "a version equals itself");
    (void)caminho_de_verificacao_valido(a);
    return 0;
}
