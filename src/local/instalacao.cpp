/*
 * Carries one slug through catalog lookup, manifest check, download, digest check, extraction and
 * swap, where each stage feeds the next and the first failure ends the run with its error. The
 * user's copy keeps its place until `trocar_versao`, so a failure before that leaves the extension
 * as it was. The bundle id comes from the catalog item, while version, size and digest come from
 * the checked claims. The check record and the queue entry change only after the swap has
 * succeeded.
 */
#include "local/instalacao.hpp"

#include "api/conta.hpp"
#include "api/manifesto.hpp"
#include "api/plataformas.hpp"
#include "api/relogio.hpp"
#include "api/requisicao.hpp"
#include "api/versao_assinada.hpp"
#include "comum/arquivos.hpp"
#include "comum/passo_de_arquivo.hpp"
#include "lib/mensagens.hpp"
#include "local/caminhos_pacote.hpp"
#include "local/copia_local.hpp"
#include "local/download_pacote.hpp"
#include "local/itens_da_lista.hpp"
#include "local/pacote_zxp.hpp"
#include "local/pastas_cep.hpp"
#include "local/trava.hpp"
#include "local/troca.hpp"
#include "painel/conferencias.hpp"
#include "painel/fila.hpp"
#include "painel/pasta_do_app.hpp"
#include "painel/slug.hpp"
#include "painel/troca_pendente.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vantorell {

namespace {

namespace fs = std::filesystem;

ErroComando simples(std::string texto) {
    return erro_de_texto(std::move(texto));
}

// One source of time serves both the manifest check and `trocado_em`, so an injected clock governs
// both. It is read anew at each call: the second value is later by the length of the download and
// swap.
std::int64_t agora(const AmbienteInstalacao& ambiente) {
    return ambiente.agora ? ambiente.agora() : agora_em_ms();
}

// For phases without byte counts: 0 received, no total. The download reports its own numbers by
// calling `ambiente.emitir` directly. The test comes first because calling an empty std::function
// throws.
void emitir(const AmbienteInstalacao& ambiente, std::string_view slug, std::string_view fase) {
    if (ambiente.emitir) {
        ambiente.emitir(slug, fase, 0, std::nullopt);
    }
}

// Tab and printable ASCII pass. The cast makes byte 0xC3 compare as 195, above 126 and so refused,
// whether plain char is signed or not. An empty value passes.
bool bytes_de_location_validos(std::string_view valor) {
    return std::ranges::all_of(valor, [](const char letra) {
        const auto c = static_cast<unsigned char>(letra);
        return c == '\t' || (c >= 32 && c <= 126);
    });
}

} // namespace

std::optional<ExtensaoCatalogo> buscar_item_do_catalogo(Estado& estado, std::string_view slug) {
    auto catalogo = buscar_catalogo(estado.cliente);
    if (!catalogo) {
        return std::nullopt;
    }
    for (auto& item : catalogo->extensoes) {
        // An unusable entry does not end the search: a later valid one with the same slug is still
        // found. Validity matters to the install job, which joins `bundle` to the extensions
        // folder as a path part.
        if (item.slug == slug && item_do_catalogo_valido(item)) {
            return std::move(item);
        }
    }
    return std::nullopt;
}

std::expected<std::string, ErroComando> pedir_endereco_de_download(Estado& estado,
                                                                   std::string_view slug) {
    const ClienteSite& cliente = estado.cliente_sem_redirecionamento;
    PedidoHttp pedido;
    pedido.endereco = endereco_no_site(cliente, "/api/download/" + std::string(slug));
    const ResultadoHttp resultado = cliente.enviar(pedido);
    // No header at all means the site never answered: a network error, kept apart from an answer
    // with an unwanted status.
    if (!resultado.cabeca) {
        return std::unexpected(
            erro_de_api(erro_de_rede(resultado.falha ? resultado.falha->descricao : "no answer")));
    }
    const std::uint16_t status = resultado.cabeca->status;
    if (status >= 300 && status <= 399) {
        // A redirect without "Location" falls through to the error below, as does a status outside
        // 300 to 399. Even a 200 is a failure here, since it names no address.
        if (auto location = resultado.cabeca->campo("Location")) {
            if (!bytes_de_location_validos(*location)) {
                return std::unexpected(simples(traduzir("Endereço de download inválido.")));
            }
            return *location;
        }
    }
    return std::unexpected(erro_de_api(erro_de_resposta(resultado)));
}

std::expected<std::string, ErroComando> executar_instalacao(Estado& estado,
                                                            const AmbienteInstalacao& ambiente,
                                                            std::string_view slug,
                                                            bool pular_se_atual) {
    emitir(ambiente, slug, "conferindo");

    const auto item = buscar_item_do_catalogo(estado, slug);
    if (!item || !suporta_mac(item->plataformas)) {
        return std::unexpected(
            simples(traduzir("Esta extensão ainda não está pronta para o Mac.")));
    }
    const std::string& bundle = item->bundle;

    const auto pasta_usuario = pasta_cep_do_usuario();
    if (!pasta_usuario) {
        return std::unexpected(simples(traduzir("Pasta de extensões do usuário não encontrada.")));
    }
    const fs::path destino = *pasta_usuario / bundle;
    // Refused before the version is asked for, while nothing on disk has changed.
    if (eh_link(destino)) {
        return std::unexpected(simples(traduzir(
            "Esta extensão é uma instalação de desenvolvimento (link); o app não mexe nela.")));
    }

    // Stays empty when no copy can be read there. The version request then names no installed
    // version, and the record written at the end has no `anterior`.
    std::optional<std::string> instalada;
    if (auto copia = ler_extensao_instalada(destino, kLocalUsuario)) {
        instalada = copia->versao;
    }

    // Optional by design of the flow: with nobody signed in, or with a failed account request, it
    // stays empty and the install goes on.
    std::optional<std::string> canal;
    if (auto conta = buscar_conta(estado.cliente); conta) {
        if (const auto& lida = *conta; lida.has_value()) {
            canal = canal_do_produto(*lida, slug);
        }
    }
    auto info = buscar_versao_assinada(estado.cliente, slug, instalada, canal);
    if (!info) {
        return std::unexpected(erro_de_api(std::move(info.error())));
    }
    const auto& assinada = *info;
    if (!assinada.manifest || !assinada.manifestSignature) {
        return std::unexpected(
            simples(traduzir("O site não entregou uma versão assinada; tente mais tarde.")));
    }
    // The claims are bound to this slug and to the current time. From here on the version, size
    // and digest used are the ones in the claims, not the site's other fields.
    auto claims = conferir_manifesto(ambiente.configuracao, *assinada.manifest,
                                     *assinada.manifestSignature, slug, agora(ambiente));
    if (!claims) {
        return std::unexpected(simples(std::move(claims.error())));
    }
    const std::string& versao = claims->version;

    // Plain text equality: installed 2.1.0 against signed 2.1.0 returns here, while "2.1" against
    // "2.1.0" counts as different and is installed. Without `pular_se_atual` the same version is
    // installed again.
    if (pular_se_atual && instalada && *instalada == versao) {
        apagar_troca_pendente(slug);
        // A job that died between its swap and its end left these two undone: its package,
        // and copies under older ids beside the new one (the host would load both).
        apagar_arquivo(caminhos_do_pacote(pasta_do_app(), bundle, versao).pacote);
        (void)retirar_copias_antigas(*pasta_usuario, item->antigos, bundle);
        return versao;
    }

    auto endereco = pedir_endereco_de_download(estado, slug);
    if (!endereco) {
        return std::unexpected(std::move(endereco.error()));
    }
    // Built from the same bundle and version as in the early return above, which is how that
    // branch finds the package a dead job left.
    const CaminhosPacote caminhos = caminhos_do_pacote(pasta_do_app(), bundle, versao);

    const std::string slug_texto(slug);
    auto digest = baixar_pacote(
        ambiente.configuracao,
        [&](std::uint64_t recebidos, std::optional<std::uint64_t> total) {
            if (ambiente.emitir) {
                ambiente.emitir(slug_texto, "baixando", recebidos, total);
            }
        },
        *endereco, caminhos.pacote, claims->sizeBytes,
        ambiente.configuracao.limite_download_sem_tamanho);
    if (!digest) {
        return std::unexpected(simples(std::move(digest.error())));
    }
    // Compared before the file is opened as a package, so the contents of a file that does not
    // match are never parsed. The file goes too, and a new attempt downloads again.
    if (*digest != claims->sha256) {
        apagar_arquivo(caminhos.pacote);
        return std::unexpected(simples(traduzir("O arquivo baixado não confere com a versão "
                                                "assinada. Nada foi instalado; tente de novo.")));
    }

    emitir(ambiente, slug, "instalando");

    // One open package, checked and then extracted: nothing can swap it in between.
    auto pacote = abrir_pacote(caminhos.pacote);
    if (!pacote) {
        return std::unexpected(simples(std::move(pacote.error())));
    }
    if (auto r = conferir_pacote_zxp(*pacote, bundle, versao); !r) {
        return std::unexpected(simples(std::move(r.error())));
    }
    // Files left in staging by an earlier job would mix with the new version. If the name is a
    // link, `remove_all` deletes the link and not what it points to.
    if (caminho_existe(caminhos.staging) || eh_link(caminhos.staging)) {
        std::error_code ec;
        fs::remove_all(caminhos.staging, ec);
        passo_de_arquivo_feito("apagar pasta");
        if (auto texto = mensagem_limpar_staging(ec)) {
            return std::unexpected(simples(std::move(*texto)));
        }
    }
    if (auto r = extrair_pacote(*pacote, caminhos.staging); !r) {
        return std::unexpected(simples(std::move(r.error())));
    }

    // Asked a second time, because a host may have been opened during the download and the
    // extraction.
    if (auto r = exigir_hosts_fechados(ambiente.listar_hosts_abertos); !r) {
        return std::unexpected(std::move(r.error()));
    }

    // The panel's pending self-update is dropped only once its folder is ours: while a panel
    // holds the lock it is swapping right now, and its job file is left alone.
    auto trava = travar_pasta_da_extensao(bundle);
    if (!trava) {
        return std::unexpected(simples(std::move(trava.error())));
    }
    apagar_troca_pendente(slug);
    // The lock covers just the dropping of the pending swap and the swap itself; both outcomes
    // give it back explicitly.
    if (auto r = trocar_versao(caminhos.staging, destino, caminhos.anterior); !r) {
        soltar_trava(*trava);
        return std::unexpected(simples(std::move(r.error())));
    }
    soltar_trava(*trava);

    // `anterior` is the version read at the start of the job: replacing 2.1.0 with 2.2.0 records
    // `versao` 2.2.0 and `anterior` 2.1.0. A first install leaves it empty.
    registrar_conferencia(Conferencia{.slug = slug_texto,
                                      .bundle = bundle,
                                      .versao = versao,
                                      .anterior = instalada,
                                      .trocado_em = agora(ambiente),
                                      .sessoes_sem_batimento = 0,
                                      .avisado = false});
    tirar_da_fila(slug);
    apagar_arquivo(caminhos.pacote);
    (void)retirar_copias_antigas(*pasta_usuario, item->antigos, bundle);

    emitir(ambiente, slug, "pronto");
    return versao;
}

std::expected<std::string, ErroComando>
iniciar_instalacao(Estado& estado, const AmbienteInstalacao& ambiente, std::string_view slug) {
    // Comes first because the slug becomes part of request paths and of the names of stored state.
    if (!slug_valido(slug)) {
        return std::unexpected(simples(traduzir("Produto inválido.")));
    }
    // The permit is held by this local until the function returns, so it spans the whole job. A
    // second caller is refused at once with "ocupado".
    auto permissao = estado.operacao.tentar();
    if (!permissao) {
        return std::unexpected(
            erro_com_codigo(traduzir("Outra operação está em andamento."), "ocupado"));
    }
    // Spares a download that could not be put in place; the job repeats the question just before
    // its swap.
    if (auto r = exigir_hosts_fechados(ambiente.listar_hosts_abertos); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return executar_instalacao(estado, ambiente, slug, false);
}

} // namespace vantorell
