#pragma once
// The `diagnostico` command: the health probe and the account, then the local facts on the
// blocking pool, the report written and masked. It only reads and takes no permit.

#include "lib/configuracao.hpp"
#include "lib/despachante.hpp"
#include "lib/estado.hpp"
#include "lib/tarefas.hpp"
#include "local/hosts.hpp"
#include "plataforma/programas.hpp"

#include <chrono>
#include <filesystem>
#include <memory>

namespace vantorell {

// The time limit of the health probe.
inline constexpr std::chrono::milliseconds kLimiteSaude{10'000};

// What the report needs besides the state and the settings.
struct ServicosDiagnostico {
    // Where the local facts are gathered; none: on the calling thread.
    PoolDeThreads* bloqueantes = nullptr;
    // None: no outside program is run (every such fact is its fallback).
    std::shared_ptr<Programas> programas;
    ListarHostsAbertos hosts;
    // The CEP log folder.
    std::filesystem::path pasta_logs;
};

// GET {site}/api/health within 10 s: reachable exactly on a 2xx head (the body is not read).
[[nodiscard]] bool site_alcancavel(const ClienteSite& cliente);

// `diagnostico`: the report as a JSON string.
[[nodiscard]] ResultadoComando diagnostico(Estado& estado, const Configuracao& configuracao,
                                           const ServicosDiagnostico& servicos);

} // namespace vantorell
