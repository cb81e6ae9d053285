#pragma once
// Drives the demo's page as a user would, for its headless test: a list of steps, each
// pressing the buttons a user would press and waiting for what the page then shows, with
// one line per step in a results file; then closes the window.
//
//   aba:NAME           presses the tab NAME; notes the slugs of the cards it shows
//   SLUG               presses the card's main button (install, update, migrate; confirming
//                      when asked) and waits for the card to show it up to date; notes the
//                      card's version line, the phases seen and the last download progress
//   desinstalar:SLUG   presses "Desinstalar", confirms, waits for the card to offer install
//   voltar:SLUG        presses the banner's roll back, waits for it to be done; notes the
//                      card's version line
//
// A step that fails notes the card's failure text, or what it waited for.

#include "plataforma/casca.hpp"

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

struct _WebKitWebView;

namespace vantorell::teste {

class RoteiroDemonstracao {
public:
    RoteiroDemonstracao(const std::string& arquivo, std::vector<std::string> passos);

    // Main thread, before the page loads.
    void visao_criada(_WebKitWebView* visao) { visao_ = visao; }
    // From the setup hook: the script runs on a thread of its own from here on.
    void iniciar(Casca& casca);

private:
    void rodar();
    void passo(const std::string& passo);
    void anotar(const std::string& linha);
    // Evaluates an async function body in the page and waits for its JSON value.
    std::string js(const std::string& corpo);

    std::mutex trava_;
    std::ofstream saida_;
    std::vector<std::string> passos_;
    Casca* casca_ = nullptr;
    _WebKitWebView* visao_ = nullptr;
};

} // namespace vantorell::teste
