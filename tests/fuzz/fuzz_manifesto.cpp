// The signed-manifest check with one key made at start: an even first byte fuzzes the
// manifest text and the signature as received; an odd one signs the rest as claims, so the
// fuzzer also reaches everything past the signature.
#include "api/manifesto.hpp"
#include "apoio/chaves_teste.hpp"
#include "apoio_fuzz.hpp"
#include "comum/base64.hpp"

using namespace vantorell;

namespace {

constexpr std::int64_t kAgoraMs = 1'750'000'000'000; // 2025-06-15

const teste::ChaveTeste& chave() {
    static const teste::ChaveTeste c = teste::ChaveTeste::gerar_rsa(2048);
    return c;
}

const Configuracao& configuracao() {
    static const Configuracao c = [] {
        Configuracao x;
        x.chave_publica_manifesto = chave().pem_publico();
        return x;
    }();
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho == 0) {
        return 0;
    }
    const std::string_view resto = fuzz::como_texto(dados + 1, tamanho - 1);
    if ((dados[0] & 1) == 0) {
        const auto partes = fuzz::partes(resto, 3);
        const std::string produto = partes.size() > 2 ? partes[2] : "trimline";
        (void)conferir_manifesto(configuracao(), partes.front(), partes.size() > 1 ? partes[1] : "",
                                 produto, kAgoraMs);
        return 0;
    }
    const std::string manifesto = base64_codificar(resto);
    const std::string assinatura = chave().assinar_base64(manifesto);
    const auto claims =
        conferir_manifesto(configuracao(), manifesto, assinatura, "trimline", kAgoraMs);
    if (claims) {
        fuzz::exigir(claims->product == "trimline", "only the expected product passes");
    }
    return 0;
}
