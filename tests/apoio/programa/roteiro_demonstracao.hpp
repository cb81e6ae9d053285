#pragma once
// Drives the demo's page as a user would, for its headless test: presses the card buttons of
// a few items, waits until each card shows the item up to date, and writes one line per step
// to a results file; then closes the window.

#include "plataforma/casca.hpp"

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

struct _WebKitWebView;

namespace vantorell::teste {

class RoteiroDemonstracao {
public:
    RoteiroDemonstracao(const std::string& arquivo, std::vector<std::string> slugs);

    // Main thread, before the page loads.
    void visao_criada(_WebKitWebView* visao) { visao_ = visao; }
    // From the setup hook: the script runs on a thread of its own from here on.
    void iniciar(Casca& casca);

private:
    void rodar();
    void anotar(const std::string& linha);
    // Evaluates an async function body in the page and waits for its JSON value.
    std::string js(const std::string& corpo);

    std::mutex trava_;
    std::ofstream saida_;
    std::vector<std::string> slugs_;
    Casca* casca_ = nullptr;
    _WebKitWebView* visao_ = nullptr;
};

} // namespace vantorell::teste
