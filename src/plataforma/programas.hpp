#pragma once
// Child programs: one executable started with an argument vector (never through a shell),
// its standard output and error captured, its exit status read, and a time limit after which
// it and everything it started are killed. The Linux implementation uses posix_spawn; tests
// use ProgramasRoteirizados.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorell {

struct PedidoPrograma {
    // Started as it is: no search in PATH, so only an absolute path names one program.
    std::filesystem::path executavel{};
    // The arguments after argv[0]; argv[0] is the executable's path.
    std::vector<std::string> argumentos{};
    // Written to the child's standard input, which is then closed; none gives /dev/null.
    std::optional<std::string> entrada{};
    std::chrono::milliseconds limite{30'000};
    // Bytes kept of each of the two outputs; the rest is read and dropped so the child
    // never blocks on a full pipe.
    std::size_t limite_saida = std::size_t{16} << 20;
};

struct ResultadoPrograma {
    // The exit status when the child ended by itself; none when a signal ended it.
    std::optional<int> codigo_saida;
    int sinal = 0; // the signal that ended it, else 0
    std::string saida;
    std::string erros;
    bool saida_cortada = false; // one of the outputs passed limite_saida
};

enum class CodigoFalhaPrograma {
    nao_iniciou,    // the executable could not be started (missing, not executable, no resources)
    tempo_esgotado, // the time limit passed; the child was killed
    falha,          // waiting for or talking to the child failed
};

struct FalhaPrograma {
    CodigoFalhaPrograma codigo = CodigoFalhaPrograma::falha;
    std::string descricao;
};

class Programas {
public:
    virtual ~Programas() = default;
    // Blocks until the child ends or the time limit passes; run off the main thread where
    // the caller can.
    [[nodiscard]] virtual std::expected<ResultadoPrograma, FalhaPrograma>
    executar(const PedidoPrograma& pedido) = 0;
};

[[nodiscard]] std::unique_ptr<Programas> criar_programas_do_sistema();

} // namespace vantorell
