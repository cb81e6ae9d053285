/*
 * Connects the watcher to the running application. It gathers the operation gate, the notices list
 * and a set of callbacks into one AmbienteVigia, then moves that into a single task of the worker
 * pool, where the watching loop runs.
 */
#include "lib/vigia_do_app.hpp"

#include "lib/comandos_extensoes.hpp"
#include "local/instalacao.hpp"
#include "local/itens_da_lista.hpp"
#include "local/restaurar.hpp"
#include "painel/vigia.hpp"

#include <thread>

namespace vantorell {

void iniciar_vigia_do_app(Aplicacao& app, Casca& casca) {
    // The state must already be registered when this runs.
    Estado& estado = procurar_estado(app.estados);
    // The callbacks copy this shared pointer and so keep the environment alive themselves, while
    // the state is captured by reference and has to outlive the task.
    const std::shared_ptr<const AmbienteComandos> ambiente = app.ambiente;
    AmbienteVigia vigia{casca,
                        estado.operacao,
                        estado.avisos_em_espera,
                        [ambiente] {
                            // The function may be unset; the watcher then sees an empty list.
                            return ambiente->listar_hosts_abertos ? ambiente->listar_hosts_abertos()
                                                                  : std::vector<std::string>{};
                        },
                        [&estado] { return buscar_catalogo(estado.cliente); },
                        [](const ExtensaoCatalogo& e) { return item_do_catalogo_valido(e); },
                        [&estado, ambiente](std::string_view slug) {
                            return iniciar_instalacao(estado, ambiente_de_instalacao(*ambiente),
                                                      slug);
                        },
                        [](std::string_view bundle) { return restaurar_anterior(bundle); },
                        [](std::chrono::milliseconds d) {
                            std::this_thread::sleep_for(d);
                        }};
    // The lambda is mutable so that the captured environment can be moved out of it, which is
    // sound because the task runs once.
    app.tempo.trabalhadores().lancar(
        [vigia = std::move(vigia)]() mutable { Vigia(std::move(vigia)).vigiar(); });
}

} // namespace vantorell
