/*
 * Builds the update endpoint's address and judges the answer that comes back, without any network
 * access of its own. `preencher_endpoint` encodes the values before putting them into the
 * template. `ler_resposta_atualizacao` goes through parsing, field reads, version comparison and
 * the https test in that order, and the first step that fails decides the error text. An offer
 * that is not newer is a success holding an empty optional, so callers must tell it apart from an
 * error.
 */
#include "plataforma/atualizador.hpp"

#include "comum/json_campos.hpp"
#include "comum/json_estrito.hpp"
#include "comum/versao_semantica.hpp"

namespace vantorell {
namespace {

// Works on bytes, not characters: "1.0.0+1" becomes "1.0.0%2B1", since "+" is 0x2B, and a two-byte
// UTF-8 letter becomes two escapes.
std::string codificar(std::string_view valor) {
    static constexpr char kHexa[] = "0123456789ABCDEF";
    std::string saida;
    for (const char c : valor) {
        // Where char is signed, a byte from 0x80 up would be negative, and the shift below would
        // index before the table.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~') {
            saida.push_back(c);
        } else {
            saida.push_back('%');
            saida.push_back(kHexa[b >> 4]);
            saida.push_back(kHexa[b & 0x0f]);
        }
    }
    return saida;
}

bool comeca_sem_caixa(std::string_view texto, std::string_view prefixo) {
    if (texto.size() < prefixo.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefixo.size(); ++i) {
        char c = texto[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
        if (c != prefixo[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string preencher_endpoint(std::string_view modelo, std::string_view versao,
                               std::string_view sistema, std::string_view arquitetura) {
    struct Troca {
        std::string_view nome;
        std::string valor;
    };
    const Troca trocas[] = {{"{{current_version}}", codificar(versao)},
                            {"{{target}}", codificar(sistema)},
                            {"{{arch}}", codificar(arquitetura)}};
    std::string saida;
    std::size_t i = 0;
    while (i < modelo.size()) {
        bool trocou = false;
        for (const Troca& t : trocas) {
            // Matching looks only at the template, never at `saida`, so an inserted value is not
            // expanded again. An unknown placeholder is copied through byte by byte.
            if (modelo.substr(i).starts_with(t.nome)) {
                saida += t.valor;
                i += t.nome.size();
                trocou = true;
                break;
            }
        }
        if (!trocou) {
            saida.push_back(modelo[i]);
            ++i;
        }
    }
    return saida;
}

std::expected<std::optional<AtualizacaoApp>, std::string>
ler_resposta_atualizacao(std::string_view corpo, std::string_view versao_atual) {
    const auto atual = ler_versao_semantica(versao_atual);
    if (!atual) {
        return std::unexpected("the running version `" + std::string(versao_atual) +
                               "` is not a semantic version");
    }
    auto json = ler_json_estrito(corpo);
    if (!json) {
        return std::unexpected("the update answer is not valid JSON: " + json.error().descricao);
    }
    if (auto objeto = exigir_objeto(*json); !objeto) {
        return std::unexpected("the update answer is not a JSON object");
    }
    const auto ilegivel = [](const ErroJson& erro) {
        return std::unexpected("the update answer cannot be read: " + erro.descricao);
    };
    // The required fields are read before the versions are compared, so an answer lacking its
    // signature is an error even when it offers nothing newer.
    auto versao = texto_exigido(*json, "version");
    if (!versao) {
        return ilegivel(versao.error());
    }
    auto notas = texto_opcional(*json, "notes");
    if (!notas) {
        return ilegivel(notas.error());
    }
    auto endereco = texto_exigido(*json, "url");
    if (!endereco) {
        return ilegivel(endereco.error());
    }
    auto assinatura = texto_exigido(*json, "signature");
    if (!assinatura) {
        return ilegivel(assinatura.error());
    }
    const auto oferecida = ler_versao_semantica(*versao);
    if (!oferecida) {
        return std::unexpected("the offered version `" + *versao + "` is not a semantic version");
    }
    // Equal counts as not newer: running 1.2.0 and offered 1.2.0 gives none, which prevents
    // reinstalling the same version.
    if (comparar_versoes_semanticas(*oferecida, *atual) != std::strong_ordering::greater) {
        return std::optional<AtualizacaoApp>{};
    }
    if (!comeca_sem_caixa(*endereco, "https://")) {
        return std::unexpected("the update's download address is not https");
    }
    return std::optional<AtualizacaoApp>{AtualizacaoApp{
        std::move(*versao), std::move(*notas), std::move(*endereco), std::move(*assinatura)}};
}

} // namespace vantorell
