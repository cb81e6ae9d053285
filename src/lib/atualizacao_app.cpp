#include "lib/atualizacao_app.hpp"

#include "lib/mensagens.hpp"
#include "local/progresso.hpp"

#include <curl/curl.h>
#include <memory>

namespace vantorell {
namespace {

constexpr std::string_view kCaminhoDoEndpoint =
    "/api/app/atualizacao?versao={{current_version}}&alvo={{target}}-{{arch}}";

struct LiberarUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::expected<std::unique_ptr<Atualizador>, std::string>
criar_para_o_site(const Configuracao& configuracao, const FabricaAtualizador& fabrica) {
    auto endpoint = endpoint_de_atualizacao(configuracao.endereco_do_site);
    if (!endpoint) {
        return std::unexpected(std::move(endpoint.error()));
    }
    if (!fabrica) {
        return std::unexpected("no updater is available");
    }
    return fabrica({std::move(*endpoint)});
}

} // namespace

std::expected<std::string, std::string> endpoint_de_atualizacao(std::string_view endereco_do_site) {
    std::string endpoint(endereco_do_site);
    endpoint += kCaminhoDoEndpoint;
    const std::unique_ptr<CURLU, LiberarUrl> url(curl_url());
    if (!url) {
        return std::unexpected(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    }
    if (const CURLUcode c = curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0);
        c != CURLUE_OK) {
        return std::unexpected(curl_url_strerror(c));
    }
    return endpoint;
}

nlohmann::ordered_json versao_nova_em_json(const AtualizacaoApp& atualizacao) {
    nlohmann::ordered_json objeto = nlohmann::ordered_json::object();
    objeto["versao"] = atualizacao.versao;
    objeto["notas"] =
        atualizacao.notas ? nlohmann::ordered_json(*atualizacao.notas) : nlohmann::ordered_json();
    return objeto;
}

ResultadoComando app_procurar_atualizacao(Estado& estado, const Configuracao& configuracao,
                                          const FabricaAtualizador& fabrica) {
    auto endpoint = endpoint_de_atualizacao(configuracao.endereco_do_site);
    if (!endpoint) {
        return std::unexpected(erro_de_texto(std::move(endpoint.error())));
    }
    auto atualizador = fabrica ? fabrica({std::move(*endpoint)})
                               : std::unexpected(std::string("no updater is available"));
    std::expected<std::optional<AtualizacaoApp>, std::string> achado =
        atualizador ? (*atualizador)->procurar() : std::unexpected(std::move(atualizador.error()));
    if (!achado) {
        // The slot keeps what an earlier check found.
        return std::unexpected(erro_de_texto(traduzir_preencher(
            "Não deu para procurar versão nova do app: {e}", {{"e", achado.error()}})));
    }
    // The answer is built before the slot changes hands.
    std::optional<AtualizacaoApp> encontrada = std::move(*achado);
    std::string resposta =
        encontrada ? em_texto_json(versao_nova_em_json(*encontrada)) : std::string("null");
    estado.atualizacao_app.guardar(std::move(encontrada));
    return resposta;
}

ResultadoComando app_instalar_atualizacao(Estado& estado, const Configuracao& configuracao,
                                          const FabricaAtualizador& fabrica, Casca* casca) {
    auto permissao = estado.operacao.tentar();
    if (!permissao) {
        return std::unexpected(
            erro_de_texto(traduzir("Espere a instalação em andamento terminar.")));
    }
    // Taken out: an install that fails releases it, and a new check must find it again.
    std::optional<AtualizacaoApp> atualizacao = estado.atualizacao_app.tirar();
    if (!atualizacao) {
        return std::unexpected(erro_de_texto(traduzir("Procure a versão nova antes de instalar.")));
    }
    const auto falhou = [](std::string_view e) {
        return std::unexpected(erro_de_texto(
            traduzir_preencher("A atualização do app falhou; nada foi trocado: {e}", {{"e", e}})));
    };
    auto atualizador = criar_para_o_site(configuracao, fabrica);
    if (!atualizador) {
        return falhou(atualizador.error());
    }
    std::uint64_t recebidos = 0;
    const AoReceberPedaco ao_receber = [&](std::size_t tamanho,
                                           std::optional<std::uint64_t> total) {
        recebidos += tamanho;
        if (casca != nullptr) {
            emitir_progresso(*casca, kSlugDoApp, "baixando", recebidos, total);
        }
    };
    if (auto instalado = (*atualizador)->baixar_e_instalar(*atualizacao, ao_receber); !instalado) {
        return falhou(instalado.error());
    }
    // Only returns when the new version could not be started; it is in place all the same,
    // so the gate goes back and the user is told to reopen the application.
    const std::string motivo = (*atualizador)->reiniciar();
    return std::unexpected(
        erro_de_texto(traduzir_preencher("A versão {versao} do app foi instalada, mas o app não "
                                         "conseguiu se reabrir ({e}). Feche e abra o app de novo.",
                                         {{"versao", atualizacao->versao}, {"e", motivo}})));
}

} // namespace vantorell
