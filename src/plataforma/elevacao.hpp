#pragma once
// Running our own executable once with administrator rights, behind the system's password
// prompt. The layer only runs it and hands back what it printed; reading the result code is
// the caller's business. The Linux implementation runs the helper directly when already
// root, otherwise through pkexec with an argument vector (never a shell).

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorell {

struct SaidaElevada {
    // The helper's whole standard output.
    std::string saida;
    // The user refused the password or closed the prompt: the helper never ran.
    bool recusada = false;
    // The helper's exit status (a mode that prints nothing answers with it); none when a
    // signal ended it.
    std::optional<int> status{};
};

enum class FalhaElevacao {
    caminho_do_app, // the running executable's path cannot be found
    sem_acompanhar, // the prompt or the helper could not be started or waited for
};

struct ErroElevacao {
    FalhaElevacao falha = FalhaElevacao::sem_acompanhar;
    // The system's text, for `caminho_do_app`.
    std::string descricao;
};

class Elevador {
public:
    virtual ~Elevador() = default;
    // Runs the executable with `argumentos` (the mode option first) and waits for its end with
    // no time limit, the whole time the prompt is open included. Blocking.
    [[nodiscard]] virtual std::expected<SaidaElevada, ErroElevacao>
    executar(const std::vector<std::string>& argumentos) = 0;
};

// The system's launcher for this executable.
[[nodiscard]] std::unique_ptr<Elevador> criar_elevador_do_sistema();

} // namespace vantorell
