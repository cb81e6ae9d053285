#pragma once
// The application shell: one window showing the built-in page under the application's own
// origin, calls from the page in, events out, window operations, close hook, restart.
// The GTK implementation lives in plataforma/gtk; tests use a recorder.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

struct ContextoCasca;

// The one-shot answer of a page call. Any thread may answer; the shell delivers answers and
// events to the page in the order they were given. A second answer is a broken invariant.
class RespostaChamada {
public:
    virtual ~RespostaChamada() = default;
    // Resolves the page's promise with this JSON text (a value; "null" for none).
    virtual void resolver(std::string json) = 0;
    // Rejects it with this JSON text: an error object, or a JSON string for the shell's own
    // plain-text refusals.
    virtual void rejeitar(std::string json) = 0;
};

struct ChamadaPagina {
    std::string comando;
    // The arguments object; none when the page sent raw bytes instead of JSON.
    std::optional<nlohmann::json> argumentos;
    std::shared_ptr<RespostaChamada> resposta;
};

// Native window operations. Only on the main thread.
class Janela {
public:
    virtual ~Janela() = default;
    virtual void minimizar() = 0;
    virtual void desminimizar() = 0;
    virtual void mostrar() = 0;
    virtual void focar() = 0;
    virtual void pedir_atencao() = 0;
    virtual void alternar_maximizar() = 0;
    virtual void iniciar_arrasto() = 0;
    virtual void fechar() = 0;
};

class Casca {
public:
    virtual ~Casca() = default;
    // Sends an event whose payload is this JSON text to the page. Any thread; ordered with
    // the answers.
    virtual void emitir_texto(std::string_view evento, std::string payload_json) = 0;
    // The same with the payload written compact (a map: keys sorted). A record whose keys
    // keep their declared order is written by the caller and sent with `emitir_texto`.
    void emitir(std::string_view evento, const nlohmann::json& payload);
    // Runs the function on the main thread, after everything queued before it. Any thread.
    virtual void na_thread_principal(std::function<void()> funcao) = 0;
    // The window "main". Main thread only.
    virtual Janela& janela() = 0;
    // Replaces the process by a fresh start of the program. Does not return on success.
    virtual void reiniciar() = 0;
};

struct GanchosCasca {
    // Called on the main thread for every page call the shell accepts. False: the command is
    // unknown, and the shell rejects the call with its own text naming it.
    std::function<bool(ChamadaPagina)> despachar;
    // Setup hook: on the main thread, once the window exists, before any page call.
    std::function<void(Casca&)> preparar;
    // Close request of the window: true lets it close (the loop then ends with status 0).
    std::function<bool(Casca&)> ao_pedir_fechamento;
};

} // namespace vantorell
