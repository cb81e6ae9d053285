/*
 * Runs the watcher loop that turns the stored update queue into page events and installs. `vigiar`
 * calls `comecar` once and then repeats `ciclo`, which announces a changed queue and reaches
 * `instalar_fila` only when its host list came back empty. `anunciada_` holds the queue last sent
 * to the page, and `hosts_abertos_` remembers a host session until an idle cycle has dealt with
 * it. Neither has a lock, so they belong to the watching thread; window work goes through
 * `na_janela` to the main thread.
 */
#include "painel/vigia.hpp"

#include "comum/json_escrita.hpp"
#include "painel/fila.hpp"
#include "painel/pasta_do_app.hpp"
#include "painel/troca_pendente.hpp"

#include <algorithm>
#include <unistd.h>

namespace vantorell {

nlohmann::ordered_json resultado_fila_em_json(const ResultadoFila& resultado) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["slug"] = resultado.slug;
    // An unset optional becomes JSON null instead of a missing key, so the object has the same
    // three keys for success and failure.
    o["versao"] = resultado.versao ? nlohmann::ordered_json(*resultado.versao) : nullptr;
    o["erro"] = resultado.erro ? nlohmann::ordered_json(*resultado.erro) : nullptr;
    return o;
}

std::string serializar_estado_fila(const EstadoFila& estado) {
    return escrever_json(estado_fila_em_json(estado));
}

std::filesystem::path arquivo_de_pedido_de_mostrar() {
    return pasta_do_app() / "mostrar.pedido";
}

void Vigia::conferir(bool sessao_terminou) {
    const AmbienteConferencia c{ambiente_.operacao, ambiente_.avisos,
                                [this] { ambiente_.casca.emitir_texto("avisos", "null"); },
                                ambiente_.listar_hosts, ambiente_.restaurar};
    conferir_instalacoes(c, sessao_terminou);
}

void Vigia::emitir_fila(const std::vector<std::string>& fila,
                        const std::vector<std::string>& hosts) {
    ambiente_.casca.emitir_texto("fila", serializar_estado_fila(EstadoFila{fila, hosts}));
}

void Vigia::na_janela(std::function<void(Janela&)> operacao) {
    // The closure may run after this method returns, so it owns the operation and refers to the
    // shell, not to this object. It fetches the window inside, because `janela` is for the main
    // thread only.
    Casca& casca = ambiente_.casca;
    casca.na_thread_principal(
        [&casca, operacao = std::move(operacao)] { operacao(casca.janela()); });
}

void Vigia::comecar() {
    if (ambiente_.listar_hosts().empty()) {
        conferir(false);
    }
    hosts_abertos_ = !ambiente_.listar_hosts().empty();
    // With nothing announced yet, the first cycle treats every slug already queued as new.
    anunciada_.clear();
}

void Vigia::ciclo() {
    ambiente_.dormir(pausa_do_vigia);

    // Whoever wrote the request only wants the window back; the file itself says nothing.
    if (::unlink(arquivo_de_pedido_de_mostrar().c_str()) == 0) {
        // A successful unlink both detects and consumes the request, so one file brings the window
        // back once.
        na_janela([](Janela& j) {
            j.desminimizar();
            j.mostrar();
            j.focar();
        });
    }

    const std::vector<std::string> hosts = ambiente_.listar_hosts();
    const std::vector<std::string> retrato = ler_fila();
    if (retrato != anunciada_) {
        for (const std::string& slug : retrato) {
            if (std::find(anunciada_.begin(), anunciada_.end(), slug) == anunciada_.end()) {
                // Only slugs absent from the last announcement lose their swap job: going from [a]
                // to [a, b] touches b alone, and a mere reordering touches none.
                apagar_troca_pendente(slug);
            }
        }
        na_janela([](Janela& j) { j.pedir_atencao(); });
        emitir_fila(retrato, hosts);
        anunciada_ = retrato;
    }
    if (!hosts.empty()) {
        hosts_abertos_ = true;
        return;
    }
    if (hosts_abertos_) {
        ambiente_.dormir(pausa_do_vigia);
        conferir(true);
    }
    instalar_fila(retrato);

    const std::vector<std::string> depois = ler_fila();
    if (depois != anunciada_) {
        emitir_fila(depois, {});
        anunciada_ = depois;
    }
    // Cleared only on this idle path, so the check after a session runs once for that session.
    hosts_abertos_ = false;
}

void Vigia::instalar_fila(const std::vector<std::string>& retrato) {
    for (const std::string& slug : retrato) {
        // A slug installed or removed meanwhile is no longer wanted: installing it from a
        // stale snapshot would replace a real previous copy.
        const std::vector<std::string> atual = ler_fila();
        if (std::find(atual.begin(), atual.end(), slug) == atual.end()) {
            continue;
        }
        const auto catalogo = ambiente_.buscar_catalogo();
        // Without a catalog no slug can be judged, so the rest stay queued for a later cycle.
        if (!catalogo) {
            return;
        }
        const auto item = std::find_if(
            catalogo->extensoes.begin(), catalogo->extensoes.end(), [&](const ExtensaoCatalogo& e) {
                return e.slug == slug && (!ambiente_.item_valido || ambiente_.item_valido(e));
            });
        if (item == catalogo->extensoes.end()) {
            tirar_da_fila(slug);
            continue;
        }
        auto instalado = ambiente_.instalar(slug);
        if (!instalado) {
            const auto& codigo = instalado.error().codigo;
            // These two codes leave this slug and those after it queued for a later cycle. Any
            // other error drops the slug, so a lasting failure is reported once and not retried
            // every cycle.
            if (codigo == "ocupado" || codigo == "host_aberto") {
                return;
            }
            tirar_da_fila(slug);
            ambiente_.casca.emitir_texto("fila-resultado",
                                         escrever_json(resultado_fila_em_json(
                                             {slug, std::nullopt, instalado.error().mensagem})));
            continue;
        }
        ambiente_.casca.emitir_texto(
            "fila-resultado",
            escrever_json(resultado_fila_em_json({slug, std::move(*instalado), std::nullopt})));
    }
}

void Vigia::vigiar() {
    comecar();
    for (;;) {
        ciclo();
    }
}

} // namespace vantorell
