#pragma once
// Start-up of the desktop application: the session, the two site clients on one jar, the
// shared state, the hooks and the shell context, then the shell's loop until the process ends.
// The assembly needs no display; the shell itself is handed in, so tests can drive the hooks.

#include "lib/comandos_quadro.hpp"
#include "lib/configuracao.hpp"
#include "lib/contexto_casca.hpp"
#include "lib/despachante.hpp"
#include "lib/estado.hpp"
#include "lib/tarefas.hpp"
#include "plataforma/casca.hpp"
#include "plataforma/cofre.hpp"
#include "plataforma/elevacao.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vantorell {

// Runs the shell with the context and hooks until its last window closed; the exit status.
using ExecutorCasca = std::function<int(const ContextoCasca&, GanchosCasca)>;

// The stack of the thread that builds the shell context.
inline constexpr std::size_t pilha_do_contexto = std::size_t{8} << 20;

struct Aplicacao;

// Starts the watcher task from the setup hook. Empty until the watcher exists.
using IniciarVigia = std::function<void(Aplicacao&, Casca&)>;

struct Aplicacao {
    Configuracao configuracao;
    EstadosGerenciados estados;
    std::vector<Comando> comandos;
    ContextoCasca contexto;
    IniciarVigia iniciar_vigia;
    // The shell for the commands' events, linked by the setup hook.
    std::shared_ptr<CascaDoApp> casca;
    // What the command table was built with (the watcher installs through the same).
    std::shared_ptr<const AmbienteComandos> ambiente;
    // Last, so its threads end before anything they use goes.
    TempoDeExecucao tempo;
};

// What the start-up takes from outside; the product's defaults in `executar_app`.
struct EntradasApp {
    std::unique_ptr<Cofre> cofre;
    // Milliseconds since the Unix epoch, for leaving out expired cookies.
    std::int64_t agora_em_ms = 0;
    // Empty: no host listing.
    ListarHostsAbertos listar_hosts_abertos;
    // Empty: the system's self-update facility.
    FabricaAtualizador fabrica_atualizador;
    // None: the system's elevated launcher.
    std::shared_ptr<Elevador> elevador;
    // None: the system's child programs.
    std::shared_ptr<Programas> programas;
};

// Everything up to the shell's loop. A client or the context thread that cannot be made
// ends the process (broken invariants).
[[nodiscard]] std::unique_ptr<Aplicacao> montar_app(const Configuracao& configuracao,
                                                    EntradasApp entradas);

// The setup hook: presence file, then the watcher. Always succeeds.
void preparar_inicio(Aplicacao& app, Casca& casca);

// The dispatcher, the setup hook and the close hook, over this application.
[[nodiscard]] GanchosCasca ganchos_do_app(Aplicacao& app);

// Assembles with the system's secret store and clock, runs the shell, and ends the process
// with the shell's status once its loop is over. Never returns.
[[noreturn]] void executar_app(const Configuracao& configuracao, const ExecutorCasca& executor);

} // namespace vantorell
