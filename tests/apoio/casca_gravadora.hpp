#pragma once
// Recorder doubles of the shell: the answers of page calls (with the thread that gave them),
// the events sent to the page and the window operations, in order.

#include "plataforma/casca.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorell::teste {

struct RespostaDada {
    bool resolvida = false; // false: rejected
    std::string json;
    std::thread::id thread;
};

class RespostaGravadora final : public RespostaChamada {
public:
    void resolver(std::string json) override;
    void rejeitar(std::string json) override;

    // Every answer given so far (a correct caller gives one).
    [[nodiscard]] std::vector<RespostaDada> respostas() const;
    // The first answer, waiting for it (a task answers later); none if it never comes
    // within a generous safety limit, which fails the test that waited.
    [[nodiscard]] std::optional<RespostaDada> esperar() const;

private:
    void gravar(bool resolvida, std::string json);

    mutable std::mutex trava_;
    mutable std::condition_variable chegou_;
    std::vector<RespostaDada> respostas_;
};

// A page call with JSON arguments (none: raw bytes) answered into a recorder.
[[nodiscard]] ChamadaPagina chamada_gravada(std::string comando,
                                            std::optional<nlohmann::json> argumentos,
                                            std::shared_ptr<RespostaGravadora> resposta);

class JanelaGravadora final : public Janela {
public:
    void minimizar() override { gravar("minimizar"); }
    void desminimizar() override { gravar("desminimizar"); }
    void mostrar() override { gravar("mostrar"); }
    void focar() override { gravar("focar"); }
    void pedir_atencao() override { gravar("pedir_atencao"); }
    void alternar_maximizar() override { gravar("alternar_maximizar"); }
    void iniciar_arrasto() override { gravar("iniciar_arrasto"); }
    void fechar() override { gravar("fechar"); }

    [[nodiscard]] std::vector<std::string> operacoes() const;

private:
    void gravar(std::string operacao);

    mutable std::mutex trava_;
    std::vector<std::string> operacoes_;
};

struct EventoEmitido {
    std::string nome;
    nlohmann::json payload;
    // The payload as sent, for key order.
    std::string texto;
};

class CascaGravadora final : public Casca {
public:
    void emitir_texto(std::string_view evento, std::string payload_json) override;
    // Queued; `rodar_na_principal` runs them on the test's thread.
    void na_thread_principal(std::function<void()> funcao) override;
    Janela& janela() override { return janela_; }
    void reiniciar() override;

    [[nodiscard]] std::vector<EventoEmitido> eventos() const;
    [[nodiscard]] const JanelaGravadora& janela_gravadora() const { return janela_; }
    [[nodiscard]] int reinicios() const;
    // Runs what was queued for the main thread, in order; the count run.
    int rodar_na_principal();

private:
    mutable std::mutex trava_;
    std::vector<EventoEmitido> eventos_;
    std::deque<std::function<void()>> principal_;
    JanelaGravadora janela_;
    int reinicios_ = 0;
};

} // namespace vantorell::teste
