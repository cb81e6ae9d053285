/*
 * Records what code under test does to the shell: answers to page calls, window operations,
 * emitted events and restarts. Each recorder guards its lists with its own mutex and returns
 * copies, so a test can read them while other threads still record. Work meant for the main thread
 * is only queued until the test runs it.
 */
#include "apoio/casca_gravadora.hpp"

#include <chrono>

namespace vantorell::teste {

void RespostaGravadora::resolver(std::string json) {
    gravar(true, std::move(json));
}

void RespostaGravadora::rejeitar(std::string json) {
    gravar(false, std::move(json));
}

void RespostaGravadora::gravar(bool resolvida, std::string json) {
    {
        std::lock_guard trava(trava_);
        respostas_.push_back(RespostaDada{resolvida, std::move(json), std::this_thread::get_id()});
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    chegou_.notify_all();
}

std::vector<RespostaDada> RespostaGravadora::respostas() const {
    std::lock_guard trava(trava_);
    return respostas_;
}

std::optional<RespostaDada> RespostaGravadora::esperar() const {
    // A unique_lock is needed because the wait releases the mutex while it sleeps, letting gravar
    // store the answer. The predicate also covers an answer that came before the wait began.
    std::unique_lock trava(trava_);
    // A safety net against a hang, not a speed requirement.
    if (!chegou_.wait_for(trava, std::chrono::seconds(60),
                          [this] { return !respostas_.empty(); })) {
        return std::nullopt;
    }
    return respostas_.front();
}

ChamadaPagina chamada_gravada(std::string comando, std::optional<nlohmann::json> argumentos,
                              std::shared_ptr<RespostaGravadora> resposta) {
    return ChamadaPagina{std::move(comando), std::move(argumentos), std::move(resposta)};
}

std::vector<std::string> JanelaGravadora::operacoes() const {
    std::lock_guard trava(trava_);
    return operacoes_;
}

void JanelaGravadora::gravar(std::string operacao) {
    std::lock_guard trava(trava_);
    operacoes_.push_back(std::move(operacao));
}

void CascaGravadora::emitir_texto(std::string_view evento, std::string payload_json) {
    // Parsed before the text is moved into the record. Malformed JSON throws here, so no event is
    // stored.
    nlohmann::json payload = nlohmann::json::parse(payload_json);
    std::lock_guard trava(trava_);
    eventos_.push_back(
        EventoEmitido{std::string(evento), std::move(payload), std::move(payload_json)});
}

void CascaGravadora::na_thread_principal(std::function<void()> funcao) {
    std::lock_guard trava(trava_);
    principal_.push_back(std::move(funcao));
}

void CascaGravadora::reiniciar() {
    std::lock_guard trava(trava_);
    ++reinicios_;
}

std::vector<EventoEmitido> CascaGravadora::eventos() const {
    std::lock_guard trava(trava_);
    return eventos_;
}

int CascaGravadora::reinicios() const {
    std::lock_guard trava(trava_);
    return reinicios_;
}

// Functions queued by a running function are also run in the same call: if one queued function
// adds another, the result is 2.
int CascaGravadora::rodar_na_principal() {
    int rodadas = 0;
    for (;;) {
        std::function<void()> funcao;
        {
            std::lock_guard trava(trava_);
            if (principal_.empty()) {
                return rodadas;
            }
            // The function is taken out under the lock but called after it is released, so it can
            // emit events or queue more work without deadlocking.
            funcao = std::move(principal_.front());
            principal_.pop_front();
        }
        funcao();
        ++rodadas;
    }
}

} // namespace vantorell::teste
