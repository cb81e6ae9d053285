#pragma once
// The command dispatcher: every call from the page arrives here, on the main thread. A
// command is found by its exact name; the quick ones run on the spot, every other one runs as
// a task of the worker pool and answers when it ends.

#include "lib/erro_comando.hpp"
#include "lib/tarefas.hpp"
#include "plataforma/casca.hpp"

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// A refusal of the shell itself (bad arguments, no state): a plain text for the page.
struct RecusaCasca {
    std::string texto;
};

// A body's outcome: the answer's JSON text, or the command's own failure.
using ResultadoComando = std::expected<std::string, ErroComando>;
// A body whose arguments and state have already been read.
using CorpoComando = std::move_only_function<ResultadoComando()>;

enum class LugarComando {
    na_chamada, // on the calling (main) thread, answered before the dispatcher returns
    em_tarefa,  // a task of the worker pool
};

struct Comando {
    std::string nome;
    LugarComando lugar = LugarComando::em_tarefa;
    // Reads the call's arguments and whatever the body needs; runs on the calling thread,
    // before anything of the body.
    std::function<std::expected<CorpoComando, RecusaCasca>(const ChamadaPagina&)> preparar;
};

// Typed reading of the call's arguments, with the shell's refusal texts.
class ArgumentosChamada {
public:
    explicit ArgumentosChamada(const ChamadaPagina& chamada) : chamada_(chamada) {}

    [[nodiscard]] std::expected<std::string, RecusaCasca> texto(std::string_view chave) const;
    [[nodiscard]] std::expected<std::vector<std::string>, RecusaCasca>
    lista_de_textos(std::string_view chave) const;

private:
    [[nodiscard]] std::expected<const nlohmann::json*, RecusaCasca>
    valor(std::string_view chave) const;
    [[nodiscard]] RecusaCasca recusa(std::string_view chave, std::string_view razao) const;

    const ChamadaPagina& chamada_;
};

// "invalid args `{chave}` for command `{comando}`: {razao}"
[[nodiscard]] std::string texto_argumentos_invalidos(std::string_view chave,
                                                     std::string_view comando,
                                                     std::string_view razao);

// The JSON text of a value.
[[nodiscard]] std::string em_texto_json(const nlohmann::json& valor);
[[nodiscard]] std::string em_texto_json(const nlohmann::ordered_json& valor);

// False when no command has exactly this name: nothing ran, and the shell refuses the call
// with its own text. Otherwise the call is (or will be) answered exactly once.
[[nodiscard]] bool despachar_comando(std::span<const Comando> comandos, TempoDeExecucao& tempo,
                                     ChamadaPagina chamada);

} // namespace vantorell
