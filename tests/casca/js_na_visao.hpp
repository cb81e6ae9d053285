#pragma once
// Evaluating script in the real web view, shared by the shell's bench and the application's
// end-to-end driver.

#include <chrono>
#include <functional>
#include <string>

struct _WebKitWebView;

namespace vantorell {
class Casca;
}

namespace vantorell::teste {

// Main thread only. Runs an async function body in the page; `pronto` gets its value as
// JSON text, "undefined", or "ERRO: ..." when it threw.
void avaliar_js(_WebKitWebView* visao, const std::string& corpo,
                std::function<void(std::string)> pronto);

// From any thread but the main one: the same on the shell's main thread, waited for up to
// `prazo`. `visao` is read there, so it may be set once the window exists; until then the
// answer is "ERRO: sem janela", and "ERRO: sem resposta" when the page never answers.
[[nodiscard]] std::string avaliar_js_e_esperar(Casca& casca, _WebKitWebView* const& visao,
                                               const std::string& corpo,
                                               std::chrono::seconds prazo);

} // namespace vantorell::teste
