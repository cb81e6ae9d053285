/*
 * Decides whether a signed manifest may be believed and returns its claims. The key comes from a
 * one-entry cache, the signature is checked over the raw text, and the content is decoded and
 * parsed only once that has matched. The claims then pass product, version, hash and age checks in
 * turn, and the first failure ends the call with a translated text.
 */
#include "api/manifesto.hpp"

#include "api/manifesto_chave.hpp"
#include "api/versao.hpp"
#include "comum/base64.hpp"
#include "comum/espacos.hpp"
#include "lib/mensagens.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

namespace vantorell {
namespace {

constexpr std::int64_t kFuturoMaximoMs = 600'000;    // 10 minutes
constexpr std::int64_t kIdadeMaximaMs = 604'800'000; // 7 days

// Upper-case hex digits are refused too, so an accepted hash has a single spelling.
bool hash_valido(std::string_view hash) {
    return hash.size() == 64 && std::ranges::all_of(hash, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// How far `depois` lies after `antes`, computed without overflow; 0 when it does not.
std::uint64_t distancia(std::int64_t antes, std::int64_t depois) {
    if (depois <= antes) {
        return 0;
    }
    // Subtracting as unsigned wraps to the right result: from -5 to 10 gives 15, and even the full
    // signed range fits in 64 bits.
    return static_cast<std::uint64_t>(depois) - static_cast<std::uint64_t>(antes);
}

std::unexpected<std::string> recusa(std::string_view texto) {
    return std::unexpected(traduzir(texto));
}

// The configured key, read once per key text: its public-key check tests the modulus for
// primality, which costs milliseconds, and a list checks one manifest per item.
std::shared_ptr<const ChavePublicaRsa> chave_lida(const std::string& pem) {
    static std::mutex trava;
    static std::string pem_lido;
    static std::shared_ptr<const ChavePublicaRsa> lida;
    static bool ja_lida = false;
    const std::lock_guard guarda(trava);
    // The flag tells "nothing read yet" from an empty key text. A key that fails to parse is
    // cached as null, so it is not parsed again until the text changes.
    if (!ja_lida || pem != pem_lido) {
        auto chave = ChavePublicaRsa::ler_pem(pem);
        lida = chave ? std::make_shared<const ChavePublicaRsa>(std::move(*chave)) : nullptr;
        pem_lido = pem;
        ja_lida = true;
    }
    // Shared ownership keeps the key alive for a caller still verifying while another thread
    // replaces the cached one.
    return lida;
}

} // namespace

std::expected<Claims, std::string> conferir_manifesto(const Configuracao& configuracao,
                                                      std::string_view manifesto,
                                                      std::string_view assinatura,
                                                      std::string_view produto_esperado,
                                                      std::int64_t agora_ms) {
    const std::shared_ptr<const ChavePublicaRsa> chave =
        chave_lida(configuracao.chave_publica_manifesto);
    if (!chave) {
        return recusa("chave pública inválida");
    }

    const auto bytes_assinatura = base64_decodificar(aparar_espacos(assinatura));
    if (!bytes_assinatura) {
        return recusa("assinatura em formato inválido");
    }

    // The signed text is the manifest as received: a trailing line break is part of it.
    if (!chave->confere(*bytes_assinatura, manifesto)) {
        return recusa("a assinatura não confere");
    }

    const auto conteudo = base64_decodificar(aparar_espacos(manifesto));
    if (!conteudo) {
        return recusa("conteúdo em formato inválido");
    }

    auto claims = ler_claims(
        std::string_view(reinterpret_cast<const char*>(conteudo->data()), conteudo->size()));
    if (!claims) {
        return recusa("conteúdo ilegível");
    }

    // A valid signature does not say which product was asked for; without this test a genuine
    // manifest of another product would be accepted.
    if (claims->product != produto_esperado) {
        return std::unexpected(
            traduzir_preencher("a versão assinada é de {produto}, não de {esperado}",
                               {{"produto", claims->product}, {"esperado", produto_esperado}}));
    }
    if (!versao_valida(claims->version)) {
        return recusa("número de versão inválido");
    }
    if (!hash_valido(claims->sha256)) {
        return recusa("hash inválido");
    }
    // distancia gives 0 for a past signing time, so this test concerns the future alone. Exactly
    // 600,000 ms ahead still passes; 600,001 is refused.
    if (distancia(agora_ms, claims->signedAt) > static_cast<std::uint64_t>(kFuturoMaximoMs)) {
        return recusa("assinada no futuro (o relógio do computador está certo?)");
    }
    if (distancia(claims->signedAt, agora_ms) > static_cast<std::uint64_t>(kIdadeMaximaMs)) {
        return recusa("assinatura antiga demais");
    }
    return std::move(*claims);
}

} // namespace vantorell
