#pragma once
// The post-install check: follows every freshly swapped extension version until the panel
// proves that it opened, rolls the version back when the host refused its signature, and
// leaves notices for the page.

#include "lib/estado.hpp"
#include "painel/conferencias.hpp"
#include "plataforma/casca.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// The panel's heartbeat "abriu.json": the version that opened, and when (ms, UTC).
struct Batimento {
    std::string version;
    std::int64_t at = 0;

    bool operator==(const Batimento&) const = default;
};

// Leading byte-order marks skipped, one JSON object with both members, others ignored.
[[nodiscard]] std::optional<Batimento> batimento_do_texto(std::string_view texto);
// Application Support/Vantorell/{slug}/abriu.json; none when absent, unreadable or damaged.
[[nodiscard]] std::optional<Batimento> ler_batimento(std::string_view slug);

// HOME/Library/Logs/CSXS; the temporary folder itself when HOME is unset.
[[nodiscard]] std::filesystem::path pasta_de_logs_cep();

// The bundle id a refusal line is about: the last word of a line holding "Signature
// verification failed", trailing ".", "," and ";" removed, given to the longest of
// `bundles` that it equals or that it begins with followed by ".". None for other lines.
[[nodiscard]] std::optional<std::string>
bundle_recusado_na_linha(std::string_view linha, std::span<const std::string> bundles);

// Whether a CEP log written at or after the record's swap refuses the record's bundle id.
[[nodiscard]] bool versao_recusada(const Conferencia& registro,
                                   std::span<const std::string> bundles,
                                   const std::filesystem::path& pasta_logs);

struct AmbienteConferencia {
    PortaoOperacao& operacao;
    AvisosEmEspera& avisos;
    // Sends "avisos"; may be empty.
    std::function<void()> emitir_avisos;
    // The running host applications; empty: none runs.
    std::function<std::vector<std::string>()> listar_hosts;
    // The roll back of one bundle id.
    std::function<std::expected<void, std::string>(std::string_view bundle)> restaurar;
};

// One run of the check; `sessao_terminou` when a host session has just ended (counts the
// records still without a heartbeat). Skipped at once when the gate is taken.
void conferir_instalacoes(const AmbienteConferencia& ambiente, bool sessao_terminou);

} // namespace vantorell
