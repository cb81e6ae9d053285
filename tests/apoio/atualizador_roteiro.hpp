#pragma once
// A scripted double of the self-update facility: the check answers what the script says, the
// install reports the scripted pieces and then its scripted outcome, and a restart is only
// counted. Every call is recorded.

#include "plataforma/atualizador.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::teste {

struct RoteiroAtualizador {
    std::expected<std::optional<AtualizacaoApp>, std::string> procura =
        std::optional<AtualizacaoApp>{};
    std::vector<std::size_t> pedacos;
    std::optional<std::uint64_t> total;
    std::expected<void, std::string> instalacao;
    std::string falha_do_reinicio = "reinício simulado";

    // Recorded.
    std::mutex trava;
    std::vector<std::vector<std::string>> enderecos_de_cada_criacao;
    std::vector<AtualizacaoApp> instalacoes;
    int reinicios = 0;
};

// A factory whose updaters all follow this script.
[[nodiscard]] FabricaAtualizador fabrica_roteirizada(std::shared_ptr<RoteiroAtualizador> roteiro);

} // namespace vantorell::teste
