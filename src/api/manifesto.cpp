#include "api/manifesto.hpp"

#include "api/manifesto_chave.hpp"
#include "api/versao.hpp"
#include "comum/base64.hpp"
#include "comum/espacos.hpp"
#include "lib/mensagens.hpp"

#include <algorithm>

namespace vantorell {
namespace {

constexpr std::int64_t kFuturoMaximoMs = 600'000;    // 10 minutes
constexpr std::int64_t kIdadeMaximaMs = 604'800'000; // 7 days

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
    return static_cast<std::uint64_t>(depois) - static_cast<std::uint64_t>(antes);
}

std::unexpected<std::string> recusa(std::string_view texto) {
    return std::unexpected(traduzir(texto));
}

} // namespace

std::expected<Claims, std::string> conferir_manifesto(const Configuracao& configuracao,
                                                      std::string_view manifesto,
                                                      std::string_view assinatura,
                                                      std::string_view produto_esperado,
                                                      std::int64_t agora_ms) {
    const std::optional<ChavePublicaRsa> chave =
        ChavePublicaRsa::ler_pem(configuracao.chave_publica_manifesto);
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
    if (distancia(agora_ms, claims->signedAt) > static_cast<std::uint64_t>(kFuturoMaximoMs)) {
        return recusa("assinada no futuro (o relógio do computador está certo?)");
    }
    if (distancia(claims->signedAt, agora_ms) > static_cast<std::uint64_t>(kIdadeMaximaMs)) {
        return recusa("assinatura antiga demais");
    }
    return std::move(*claims);
}

} // namespace vantorell
