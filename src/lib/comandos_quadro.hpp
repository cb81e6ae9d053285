#pragma once
// The commands of the application frame, and the table of every command the dispatcher
// knows.

#include "lib/atualizacao_app.hpp"
#include "lib/casca_do_app.hpp"
#include "lib/configuracao.hpp"
#include "lib/despachante.hpp"
#include "lib/estado.hpp"
#include "lib/tarefas.hpp"
#include "local/hosts.hpp"
#include "plataforma/elevacao.hpp"
#include "plataforma/programas.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantorell {

struct DadosInicio {
    std::string versao_app;
    std::string site;
    std::optional<std::string> email;
    bool offline = false;
};

// {"versaoApp", "site", "email", "offline"}, in this order.
[[nodiscard]] nlohmann::ordered_json dados_inicio_em_json(const DadosInicio& dados);

struct EstadoFila {
    std::vector<std::string> fila;
    std::vector<std::string> hosts_abertos;
};

// {"fila", "hostsAbertos"}, in this order.
[[nodiscard]] nlohmann::ordered_json estado_fila_em_json(const EstadoFila& estado);

// `idioma`: "pt", "en" or "jp".
[[nodiscard]] std::string idioma_do_app();

// `inicio`: asks the site who is signed in; never fails. A known account saves the session.
[[nodiscard]] DadosInicio inicio(Estado& estado, const Configuracao& configuracao);

// `estado_fila`: the queue and the running hosts (none listed when `listar` is empty).
[[nodiscard]] EstadoFila estado_fila(const ListarHostsAbertos& listar);

// `avisos_pendentes`: every waiting notice, in order; they are gone afterwards.
[[nodiscard]] nlohmann::ordered_json avisos_pendentes(Estado& estado);

// What the commands of the table need besides their arguments.
struct AmbienteComandos {
    Configuracao configuracao;
    // Must outlive the table.
    const EstadosGerenciados* estados = nullptr;
    // Empty: no host listing (an empty list).
    ListarHostsAbertos listar_hosts_abertos;
    // Builds the self-update facility for a command.
    FabricaAtualizador fabrica_atualizador;
    // Set by the setup hook; commands send their events through it.
    std::shared_ptr<CascaDoApp> casca = std::make_shared<CascaDoApp>();
    // The pool of blocking threads (file scans, child programs); none: the calling thread.
    PoolDeThreads* bloqueantes = nullptr;
    // Child programs (the diagnostics report's); none: no program is run.
    std::shared_ptr<Programas> programas;
    // The elevated launcher (the migration's withdraw).
    std::shared_ptr<Elevador> elevador;
};

// Every command the program has, by name and place.
[[nodiscard]] std::vector<Comando>
tabela_de_comandos(const std::shared_ptr<const AmbienteComandos>& ambiente);

} // namespace vantorell
