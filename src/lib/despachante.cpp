/*
 * Takes a page call to its command and turns the outcome into an answer. despachar_comando finds
 * the command and has its preparar read the arguments, usually through ArgumentosChamada, before
 * the body runs at once or on the worker pool. Failures reach the page as JSON text in two shapes:
 * a refusal during preparation is a JSON string, while a body's own error is the object from
 * erro_em_json.
 */
#include "lib/despachante.hpp"

#include "comum/json_escrita.hpp"

#include <memory>
#include <utility>

namespace vantorell {
namespace {

// Scalars are shown with their value, lists and maps by kind alone, which keeps a large argument
// out of the message.
std::string nome_do_tipo(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + escrever_json(v) + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + escrever_json(v) + "`";
    case nlohmann::json::value_t::string:
        return "string " + escrever_json(v);
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// For the number 5 where a text is wanted: "invalid type: integer `5`, expected a string".
std::string tipo_invalido(const nlohmann::json& v, std::string_view esperado) {
    return "invalid type: " + nome_do_tipo(v) + ", expected " + std::string(esperado);
}

// A success is already JSON text and goes through unchanged; only the error still has to be
// written as JSON.
void responder(RespostaChamada& resposta, ResultadoComando resultado) {
    if (resultado) {
        resposta.resolver(std::move(*resultado));
    } else {
        resposta.rejeitar(escrever_json(erro_em_json(resultado.error())));
    }
}

} // namespace

std::string texto_argumentos_invalidos(std::string_view chave, std::string_view comando,
                                       std::string_view razao) {
    std::string texto = "invalid args `";
    texto.append(chave).append("` for command `").append(comando).append("`: ").append(razao);
    return texto;
}

RecusaCasca ArgumentosChamada::recusa(std::string_view chave, std::string_view razao) const {
    return RecusaCasca{texto_argumentos_invalidos(chave, chamada_.comando, razao)};
}

// The pointer leads into the call's own arguments and is good only while the call lives. A key
// holding null counts as present, so the typed readers then refuse it as an invalid type, not as
// missing.
std::expected<const nlohmann::json*, RecusaCasca>
ArgumentosChamada::valor(std::string_view chave) const {
    if (!chamada_.argumentos) {
        return std::unexpected(recusa(chave, "command " + chamada_.comando +
                                                 " expected a value for key " + std::string(chave) +
                                                 " but the call carried raw bytes"));
    }
    const nlohmann::json& args = *chamada_.argumentos;
    // Arguments that are not an object fall through to the missing-key refusal.
    if (args.is_object()) {
        if (const auto it = args.find(chave); it != args.end()) {
            return &*it;
        }
    }
    return std::unexpected(recusa(chave, "command " + chamada_.comando + " missing required key " +
                                             std::string(chave)));
}

std::expected<std::string, RecusaCasca> ArgumentosChamada::texto(std::string_view chave) const {
    auto v = valor(chave);
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    if (!(*v)->is_string()) {
        return std::unexpected(recusa(chave, tipo_invalido(**v, "a string")));
    }
    return (*v)->get<std::string>();
}

std::expected<std::vector<std::string>, RecusaCasca>
ArgumentosChamada::lista_de_textos(std::string_view chave) const {
    auto v = valor(chave);
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    if (!(*v)->is_array()) {
        return std::unexpected(recusa(chave, tipo_invalido(**v, "a sequence")));
    }
    // One element of the wrong type refuses the whole list: ["a", 3] fails on the integer `3`. An
    // empty array gives an empty list.
    std::vector<std::string> textos;
    textos.reserve((*v)->size());
    for (const nlohmann::json& elemento : **v) {
        if (!elemento.is_string()) {
            return std::unexpected(recusa(chave, tipo_invalido(elemento, "a string")));
        }
        textos.push_back(elemento.get<std::string>());
    }
    return textos;
}

std::string em_texto_json(const nlohmann::json& valor) {
    return escrever_json(valor);
}

std::string em_texto_json(const nlohmann::ordered_json& valor) {
    return escrever_json(valor);
}

// The call is taken by value because a pooled command moves its answer object into the task. When
// the result is false that object has not been used. True may mean only that the work is queued.
bool despachar_comando(std::span<const Comando> comandos, TempoDeExecucao& tempo,
                       ChamadaPagina chamada) {
    const Comando* comando = nullptr;
    for (const Comando& c : comandos) {
        // Byte for byte: no trimming, no case folding.
        if (c.nome == chamada.comando) {
            comando = &c;
            break;
        }
    }
    if (comando == nullptr) {
        return false;
    }
    // The call is gone once this function returns, so a body meant for the pool must own what it
    // read and keep no reference to the call or to an ArgumentosChamada.
    auto corpo = comando->preparar(chamada);
    if (!corpo) {
        // Wrapped as a JSON string so that quotes inside the text are escaped.
        chamada.resposta->rejeitar(escrever_json(nlohmann::json(corpo.error().texto)));
        return true;
    }
    if (comando->lugar == LugarComando::na_chamada) {
        responder(*chamada.resposta, (*corpo)());
        return true;
    }
    // The task owns both the body and the answer object, and nothing in it refers to the command
    // table. The lambda is mutable because a CorpoComando can only be called when it is not const.
    tempo.trabalhadores().lancar(
        [corpo = std::move(*corpo), resposta = std::move(chamada.resposta)]() mutable {
            responder(*resposta, corpo());
        });
    return true;
}

} // namespace vantorell
