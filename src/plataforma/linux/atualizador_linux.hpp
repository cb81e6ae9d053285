#pragma once
// The Linux self-update facility, with every outside decision in its options so that tests
// can point it at the fake site, at a copy of an executable and at a failing rename.

#include "lib/configuracao.hpp"
#include "plataforma/atualizador.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorell {

struct OpcoesAtualizadorLinux {
    std::string versao_atual;
    // Minisign public key text; empty: every install is refused.
    std::string chave_publica;
    // Endpoints with the placeholders of `preencher_endpoint`.
    std::vector<std::string> enderecos;
    // The file an install replaces and a restart starts.
    std::filesystem::path executavel;
    std::string sistema;
    std::string arquitetura;
    // Network settings (CA, connect-to entries, connect and request limits, user agent, the
    // download's speed floor and its size cap).
    Configuracao rede;
    // Longest wait for any byte of the download before it counts as stalled.
    std::chrono::milliseconds limite_parada{60'000};
    // The rename that puts the new executable in place (renameat's contract); tests inject
    // a failure here.
    std::function<int(int pasta, const char* de, const char* para)> renomear;
};

[[nodiscard]] std::unique_ptr<Atualizador> criar_atualizador_linux(OpcoesAtualizadorLinux opcoes);

// The largest endpoint answer read.
inline constexpr std::size_t kMaximoRespostaAtualizacao = std::size_t{1} << 20;

} // namespace vantorell
