#pragma once
// The elevated launch of a helper mode and the reading of its answer: the helper prints its
// result code as its last line, which becomes the code; a refused prompt, a launch that
// cannot be followed or an answer that is no code become the user's text.

#include "efeitos/codigo_ajudante.hpp"
#include "lib/tarefas.hpp"
#include "plataforma/elevacao.hpp"

#include <expected>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// The helper's code, or a failure text in the user's language.
using ResultadoDoInstalador = std::expected<CodigoAjudante, std::string>;

// The prompt's own error number for a refused password.
inline constexpr CodigoAjudante codigo_senha_recusada = -128;

// The last line of the output (UTF-8 with replacement, a final line feed ends it, a carriage
// return before it dropped), trimmed, as a signed 32-bit decimal ("+" allowed); -128 is the
// refusal text and anything else that is no such number the unknown outcome.
[[nodiscard]] ResultadoDoInstalador ler_codigo_do_instalador(std::string_view saida);

// Runs the helper with `argumentos` (the mode option first) through the launcher and reads
// its answer. Blocks for as long as the prompt and the helper take.
[[nodiscard]] ResultadoDoInstalador
executar_como_administrador(Elevador& elevador, const std::vector<std::string>& argumentos);

using TarefaDoInstalador = std::future<ResultadoDoInstalador>;

// Starts `executar_como_administrador` on the blocking pool.
[[nodiscard]] TarefaDoInstalador agendar_instalador(PoolDeThreads& bloqueantes,
                                                    std::shared_ptr<Elevador> elevador,
                                                    std::vector<std::string> argumentos);

// The task's result; a task that did not complete gives its failure as a text.
[[nodiscard]] ResultadoDoInstalador aguardar_instalador(TarefaDoInstalador& tarefa);

} // namespace vantorell
