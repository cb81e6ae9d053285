/*
 * Brings an outside installation under the app's management in a fixed order: checks, signed
 * install, the user's copies into the guard, then the all-users copy. The install comes first, so
 * its failure leaves the outside copies where they were. The gate is taken before the hosts guard
 * and held in a local through all the steps.
 */
#include "local/migrar.hpp"

#include "lib/mensagens.hpp"
#include "local/bundle_id.hpp"
#include "local/guarda.hpp"
#include "local/hosts.hpp"
#include "local/pastas_cep.hpp"
#include "local/retirada_comum.hpp"
#include "painel/slug.hpp"

#include <exception>
#include <future>

namespace vantorell {
namespace {

void emitir(const AmbienteMigracao& a, std::string_view slug, std::string_view fase) {
    // An empty std::function throws when called, hence the test. These phases have no byte count,
    // so they report 0 and no total.
    if (a.instalacao.emitir) {
        a.instalacao.emitir(slug, fase, 0, std::nullopt);
    }
}

// The withdraw on the blocking pool, waited for. The outer error is the task's own breakdown
// (the run time's text); the inner one is the withdraw's failure.
std::expected<std::expected<void, std::string>, std::string>
retirar_e_esperar(const AmbienteMigracao& a, const std::string& bundle) {
    if (!a.elevador) {
        return std::expected<void, std::string>(std::unexpected(traduzir_preencher(
            "pedir a senha de administrador: {e}", {{"e", "no elevated launcher"}})));
    }
    try {
        if (a.bloqueantes == nullptr) {
            return retirar_copia_comum(*a.elevador, bundle);
        }
        // The task gets its own copies of the shared pointer and the bundle id. An exception
        // thrown inside it comes out of `get()` and is turned into the outer error below.
        auto tarefa = a.bloqueantes->enviar(
            [elevador = a.elevador, bundle] { return retirar_copia_comum(*elevador, bundle); });
        return tarefa.get();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

} // namespace

bool eh_copia_externa(std::string_view bundle, const CopiaLocal& copia) {
    // A linked copy that is not the app's own counts as neither kind, so it gives `migrar` no
    // reason to run.
    return copia.bundle == bundle && !copia.link && !eh_copia_do_app(copia);
}

std::expected<std::string, ErroComando> migrar(Estado& estado, const AmbienteMigracao& ambiente,
                                               std::string_view slug) {
    if (!slug_valido(slug)) {
        return std::unexpected(erro_de_texto(traduzir("Produto inválido.")));
    }
    auto permissao = estado.operacao.tentar();
    if (!permissao) {
        return std::unexpected(
            erro_com_codigo(traduzir("Outra operação está em andamento."), "ocupado"));
    }
    if (auto fechados = exigir_hosts_fechados(ambiente.instalacao.listar_hosts_abertos);
        !fechados) {
        return std::unexpected(std::move(fechados.error()));
    }
    const auto item = buscar_item_do_catalogo(estado, slug);
    // Without a catalog item, which includes a catalog that could not be fetched, the bundle id is
    // derived from the slug.
    const std::string bundle = item ? item->bundle : bundle_do_slug(slug);

    const std::vector<CopiaLocal> copias =
        listar_copias_nos_escopos(ambiente.instalacao.configuracao.raiz_sistema);
    bool alguma_externa = false;
    bool externa_comum = false;
    for (const CopiaLocal& c : copias) {
        if (eh_copia_externa(bundle, c)) {
            alguma_externa = true;
            externa_comum = externa_comum || c.local == kLocalComum;
        }
    }
    bool copia_do_app_sem_assinatura = false;
    for (const CopiaLocal& c : copias) {
        if (c.bundle == bundle && eh_copia_do_app(c)) {
            if (c.link) {
                return std::unexpected(erro_de_texto(traduzir(
                    "Esta extensão é uma instalação de desenvolvimento (link); o app não mexe "
                    "nela.")));
            }
            copia_do_app_sem_assinatura = !c.assinada;
            break;
        }
    }
    // Either reason is enough: an unsigned copy of the app's own goes on even when no outside copy
    // exists.
    if (!alguma_externa && !copia_do_app_sem_assinatura) {
        return std::unexpected(
            erro_de_texto(traduzir("Não há instalação feita por fora do app para migrar.")));
    }

    // An unsigned copy of the app's own is replaced even when its version is current.
    auto versao =
        executar_instalacao(estado, ambiente.instalacao, slug, !copia_do_app_sem_assinatura);
    if (!versao) {
        return std::unexpected(std::move(versao.error()));
    }
    // From here on the new version stays installed whatever fails.
    if (const auto pasta_usuario = pasta_cep_do_usuario()) {
        auto guardadas = guardar_copias_externas(*pasta_usuario, kLocalUsuario, bundle,
                                                 guarda_do_usuario(), true);
        if (!guardadas) {
            return std::unexpected(erro_de_texto(mensagem_de_retirada(guardadas.error())));
        }
    }
    if (externa_comum) {
        // Wraps a failure so that the message also names the version already installed.
        const auto continua = [&](std::string_view e) {
            return std::unexpected(erro_de_texto(traduzir_preencher(
                "A versão {versao} foi instalada pelo app, mas a cópia para todos os usuários "
                "continua: {e}",
                {{"versao", *versao}, {"e", e}})));
        };
        // The helper refuses such an id; the password is not asked for a request that will be
        // refused.
        if (!bundle_id_valido(bundle)) {
            return continua(traduzir("Pedido inválido ao instalador."));
        }
        emitir(ambiente, slug, "permissao");
        const auto retirada = retirar_e_esperar(ambiente, bundle);
        // The outer result is tested first: the inner one exists only when the task itself ran to
        // its end.
        if (!retirada) {
            return std::unexpected(erro_de_texto(retirada.error()));
        }
        if (!*retirada) {
            return continua(retirada->error());
        }
    }
    // Sent only after the steps above succeeded; the error returns skip it.
    emitir(ambiente, slug, "pronto");
    return std::move(*versao);
}

} // namespace vantorell
