#pragma once
// The GTK 3 + WebKitGTK shell: the only code that links GTK or WebKit.
// Runs the window "main" of the context on the calling (main) thread until it closes.

#include "lib/contexto_casca.hpp"
#include "plataforma/casca.hpp"

#include <functional>
#include <optional>
#include <string>

// WebKit's own type name, declared ahead so this header needs no WebKit include.
struct _WebKitWebView; // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace vantorell {

// Seams for the shell's own end-to-end tests; the product passes none.
struct GanchosTesteCasca {
    // Gets the web view once it exists, before the shell connects its own handlers and
    // before the page loads (main thread).
    std::function<void(_WebKitWebView*)> visao_criada;
    // Takes the place of the browser launch; the scope check runs before it all the same.
    // None: opened; else the error text.
    std::function<std::optional<std::string>(const std::string&)> abrir_no_navegador;
    // Told of every navigation or new window the shell refused (main thread).
    std::function<void(const std::string&)> navegacao_recusada;
};

// Returns 0 once the window has closed with the close hook's leave. When the display cannot
// be opened, writes "falha ao abrir o Vantorell App: ..." on stderr and returns 1.
[[nodiscard]] int executar_casca(const ContextoCasca& contexto, GanchosCasca ganchos);
[[nodiscard]] int executar_casca(const ContextoCasca& contexto, GanchosCasca ganchos,
                                 GanchosTesteCasca testes);

} // namespace vantorell
