#pragma once
// Evaluating script in the real web view, shared by the shell's bench and the application's
// end-to-end driver.

#include <functional>
#include <string>

struct _WebKitWebView;

namespace vantorell::teste {

// Main thread only. Runs an async function body in the page; `pronto` gets its value as
// JSON text, "undefined", or "ERRO: ..." when it threw.
void avaliar_js(_WebKitWebView* visao, const std::string& corpo,
                std::function<void(std::string)> pronto);

} // namespace vantorell::teste
