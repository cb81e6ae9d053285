/*
 * Builds one row for each valid catalog effect from two sources, the bundles on disk and the
 * version lookup, and turns rows into JSON. listar_efeitos drops entries that validar_efeito
 * refuses, then runs situacao_do_efeito for the rest side by side. Each row reads the disk first,
 * since the installed version is an argument of the lookup. The threads share the state, settings
 * and clock by reference, while each writes its own element of the result.
 */
#include "efeitos/lista_efeitos.hpp"

#include "api/manifesto.hpp"
#include "api/plataformas.hpp"
#include "api/versao.hpp"
#include "api/versao_assinada.hpp"
#include "comum/arquivos.hpp"
#include "comum/espacos.hpp"
#include "comum/utf8.hpp"
#include "efeitos/nomes_efeito.hpp"
#include "lib/mensagens.hpp"
#include "painel/slug.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace vantorell {
namespace {

// "versao.txt" holds a few bytes; anything much larger is not one.
constexpr std::size_t limite_do_arquivo_de_versao = 4096;

nlohmann::ordered_json texto_ou_nulo(const std::optional<std::string>& texto) {
    return texto ? nlohmann::ordered_json(*texto) : nlohmann::ordered_json(nullptr);
}

// A failed read, bytes that are not UTF-8 and a text with anything but digits and dots all give
// the same empty result, which the caller treats as an unknown version.
std::optional<std::string> versao_no_disco(const std::filesystem::path& pasta) {
    auto conteudo = ler_arquivo_limitado(pasta / arquivo_de_versao, limite_do_arquivo_de_versao);
    if (!conteudo || !utf8_valido(*conteudo)) {
        return std::nullopt;
    }
    const std::string_view versao = aparar_espacos(*conteudo);
    if (!versao_de_efeito_valida(versao)) {
        return std::nullopt;
    }
    return std::string(versao);
}

} // namespace

nlohmann::ordered_json efeito_instalado_em_json(const EfeitoInstalado& instalado) {
    nlohmann::ordered_json objeto = nlohmann::ordered_json::object();
    objeto["versao"] = texto_ou_nulo(instalado.versao);
    objeto["completo"] = instalado.completo;
    objeto["caminho"] = instalado.caminho;
    return objeto;
}

nlohmann::ordered_json efeito_lista_em_json(const EfeitoLista& linha) {
    nlohmann::ordered_json objeto = nlohmann::ordered_json::object();
    objeto["slug"] = linha.slug;
    objeto["nome"] = linha.nome;
    objeto["resumo"] = texto_ou_nulo(linha.resumo);
    objeto["instalada"] = linha.instalada ? efeito_instalado_em_json(*linha.instalada)
                                          : nlohmann::ordered_json(nullptr);
    objeto["ultima"] = texto_ou_nulo(linha.ultima);
    objeto["atualizacao"] = linha.atualizacao;
    nlohmann::ordered_json mudancas = nlohmann::ordered_json::array();
    for (const Mudanca& mudanca : linha.mudancas) {
        mudancas.push_back(mudanca_para_json(mudanca));
    }
    objeto["mudancas"] = std::move(mudancas);
    objeto["aviso"] = texto_ou_nulo(linha.aviso);
    objeto["nesteSistema"] = linha.neste_sistema;
    return objeto;
}

// The slug goes first, so the later messages quote one that has already passed. The folder test
// matters to the path built from it: a name of letters alone cannot hold a separator or dots.
std::expected<void, std::string> validar_efeito(const EfeitoCatalogo& efeito) {
    if (!slug_valido(efeito.slug)) {
        return std::unexpected(
            traduzir_preencher("efeito com slug inválido: {slug}", {{"slug", efeito.slug}}));
    }
    if (!pasta_de_efeito_valida(efeito.pasta)) {
        return std::unexpected(
            traduzir_preencher("efeito {slug} com pasta inválida", {{"slug", efeito.slug}}));
    }
    // An empty list needs its own test, as all_of is true for no elements.
    if (efeito.arquivos.empty() || efeito.arquivos.size() > maximo_de_arquivos_do_efeito ||
        !std::ranges::all_of(efeito.arquivos,
                             [](const std::string& nome) { return nome_aex_valido(nome); })) {
        return std::unexpected(traduzir_preencher("efeito {slug} com lista de arquivos inválida",
                                                  {{"slug", efeito.slug}}));
    }
    return {};
}

// Joins the folder as given; an absolute path on the right of / would replace the whole left side,
// so the entry must have passed validar_efeito.
std::filesystem::path pasta_do_efeito_instalado(const std::filesystem::path& raiz,
                                                const EfeitoCatalogo& efeito) {
    return pasta_dos_efeitos(raiz) / efeito.pasta;
}

// Counts how many listed bundles exist: with three listed and two found the result has completo
// false, and with none found there is no result, even if the version file is there.
std::optional<EfeitoInstalado> ler_efeito_instalado(const std::filesystem::path& raiz,
                                                    const EfeitoCatalogo& efeito) {
    const std::filesystem::path pasta = pasta_do_efeito_instalado(raiz, efeito);
    std::size_t presentes = 0;
    for (const std::string& nome : efeito.arquivos) {
        // The error_code overload does not throw; a path that cannot be examined counts as absent.
        std::error_code erro;
        // Anything found counts, following links (a development install may be one).
        if (std::filesystem::exists(pasta / nome_do_plugin(nome), erro)) {
            ++presentes;
        }
    }
    if (presentes == 0) {
        return std::nullopt;
    }
    EfeitoInstalado instalado;
    // Stays empty when the bundles have no usable version file beside them; situacao_do_efeito
    // reads that as an update being due.
    instalado.versao = versao_no_disco(pasta);
    instalado.completo = presentes == efeito.arquivos.size();
    instalado.caminho = utf8_com_substituicao(pasta.native());
    return instalado;
}

EfeitoLista situacao_do_efeito(const EfeitoCatalogo& efeito, Estado& estado,
                               const Configuracao& configuracao, const AgoraEmMs& agora) {
    EfeitoLista linha;
    linha.slug = efeito.slug;
    linha.nome = efeito.nome;
    linha.resumo = efeito.resumo;
    // Set before the lookup, so the rows returned early with a notice still carry the installed
    // state.
    linha.instalada = ler_efeito_instalado(configuracao.raiz_sistema, efeito);
    linha.neste_sistema = suporta_mac(efeito.plataformas);

    std::optional<std::string> instalada;
    if (linha.instalada) {
        instalada = linha.instalada->versao;
    }
    auto info = buscar_versao_estavel(estado.cliente, efeito.slug, instalada);
    if (!info) {
        linha.aviso = std::move(info.error().mensagem);
        return linha;
    }
    const std::optional<std::string>& manifesto = info->manifest;
    const std::optional<std::string>& assinatura = info->manifestSignature;
    if (!manifesto || !assinatura) {
        linha.ultima = info->latest;
        if (!info->latest) {
            linha.aviso = traduzir("Ainda não há versão publicada.");
        }
    } else {
        auto claims =
            conferir_manifesto(configuracao, *manifesto, *assinatura, efeito.slug, agora());
        if (!claims) {
            linha.aviso =
                traduzir_preencher("Versão recusada por segurança: {e}.", {{"e", claims.error()}});
            return linha;
        }
        linha.ultima = claims->version;
        linha.mudancas = std::move(claims->changes);
    }
    // The notices set above leave ultima empty, so none is overwritten here.
    if (linha.instalada && linha.ultima) {
        if (!linha.instalada->versao) {
            linha.atualizacao = true;
            linha.aviso = traduzir(
                "Instalado sem o app: a versão é desconhecida. Atualize para o app acompanhar.");
        } else {
            // Due when the installed version is older, as 1.2.0 against 1.3.0, or when bundles are
            // missing, even at equal versions.
            linha.atualizacao = comparar_versoes(*linha.instalada->versao, *linha.ultima) ==
                                    std::strong_ordering::less ||
                                !linha.instalada->completo;
            if (!linha.instalada->completo) {
                linha.aviso = traduzir("Faltam arquivos deste efeito. Atualize para reinstalar.");
            }
        }
    }
    return linha;
}

std::expected<std::vector<EfeitoLista>, ErroComando>
listar_efeitos(Estado& estado, const Configuracao& configuracao, const AgoraEmMs& agora) {
    auto catalogo = buscar_catalogo(estado.cliente);
    if (!catalogo) {
        return std::unexpected(erro_de_api(std::move(catalogo.error())));
    }
    // These point into catalogo, which must stay alive and unchanged until the threads are joined.
    std::vector<const EfeitoCatalogo*> validos;
    for (const EfeitoCatalogo& efeito : catalogo->efeitos) {
        if (validar_efeito(efeito)) {
            validos.push_back(&efeito);
        }
    }
    // Sized in full beforehand: threads write to separate elements, and growing the vector would
    // move them.
    std::vector<EfeitoLista> linhas(validos.size());
    {
        // One thread per row, so every lookup is in flight at once; joined at the end of
        // this block.
        std::vector<std::jthread> buscas;
        buscas.reserve(validos.size());
        for (std::size_t i = 0; i < validos.size(); ++i) {
            // The index is captured by value because the loop changes it while threads run.
            auto linha = [&, i] {
                linhas[i] = situacao_do_efeito(*validos[i], estado, configuracao, agora);
            };
            try {
                // Passed as an lvalue, so the thread gets a copy and linha is still callable in
                // the catch.
                buscas.emplace_back(linha);
            } catch (const std::system_error&) {
                linha(); // no thread to be had: this row waits its turn
            }
        }
    }
    return linhas;
}

} // namespace vantorell
