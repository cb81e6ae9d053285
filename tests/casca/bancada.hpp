#pragma once
// One run of the real window for a test: the shell on the main thread, the test's script on
// its own thread, driving the page by evaluating JavaScript in the web view and recording
// every call that reaches the dispatcher hook.

#include "lib/contexto_casca.hpp"
#include "plataforma/casca.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct _WebKitWebView;

namespace vantorell::teste {

struct ChamadaGravada {
    std::string comando;
    std::optional<nlohmann::json> argumentos;
};

class Bancada {
public:
    Bancada();
    ~Bancada();

    // The test's script; it runs once the window exists, on its own thread.
    std::function<void(Bancada&)> roteiro;
    // The close hook's answer (changeable from the script).
    std::atomic<bool> fechar_permitido{true};
    // Lets every navigation through, in front of the shell's guard (to stage a foreign page).
    std::atomic<bool> navegacao_livre{false};

    // Runs the window until it closes (or the watchdog closes it); the shell's status.
    int executar();

    // From the script: evaluates an async function body in the page; its value as JSON
    // text, "undefined", or "ERRO: ..." when it threw or the run is over.
    std::string js(const std::string& corpo);
    // From the script: runs the function on the main thread and waits for it.
    bool na_principal(std::function<void()> funcao);
    // From the script: waits until a call of this command has reached the hook.
    bool esperar_chamada(const std::string& comando);
    // From the script: waits until a refused navigation was reported.
    bool esperar_recusa();
    // From the script: writes a PNG of the page as it is shown.
    bool capturar(const std::string& arquivo);
    // From the script: a close request like the system's.
    void pedir_fechamento();

    [[nodiscard]] std::vector<ChamadaGravada> chamadas();
    [[nodiscard]] std::vector<std::string> abertos();
    [[nodiscard]] std::vector<std::string> recusadas();
    [[nodiscard]] int pedidos_de_fechamento() const { return pedidos_de_fechamento_.load(); }
    [[nodiscard]] _WebKitWebView* visao() const { return visao_; }
    [[nodiscard]] Casca* casca() const { return casca_; }
    [[nodiscard]] const ContextoCasca& contexto() const { return contexto_; }

private:
    bool despachar(ChamadaPagina chamada);
    bool esperar(const std::function<bool()>& condicao);

    ContextoCasca contexto_;
    Casca* casca_ = nullptr;
    _WebKitWebView* visao_ = nullptr;
    unsigned int vigia_ = 0;
    std::thread thread_roteiro_;
    std::vector<std::thread> trabalhadores_;
    std::atomic<bool> encerrada_{false};
    std::atomic<int> pedidos_de_fechamento_{0};

    std::mutex trava_;
    std::condition_variable mudou_;
    std::vector<ChamadaGravada> chamadas_;
    std::vector<std::string> abertos_;
    std::vector<std::string> recusadas_;
};

} // namespace vantorell::teste
