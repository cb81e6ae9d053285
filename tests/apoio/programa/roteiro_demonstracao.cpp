#include "apoio/programa/roteiro_demonstracao.hpp"

#include "casca/js_na_visao.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

namespace vantorell::teste {
namespace {

using namespace std::chrono_literals;

// The card of one item, by its slug (a JSON string literal in the script).
std::string cartao(const std::string& slug) {
    return "(document.querySelector('#lista article[data-slug=' + JSON.stringify(" +
           nlohmann::json(slug).dump() + ") + ']'))";
}

// Waits up to `segundos` for `condicao` (an expression) to hold, then returns `valor`; on
// time out returns "sem " followed by `nome`.
std::string esperar(const std::string& condicao, const std::string& valor, const std::string& nome,
                    int segundos) {
    return "for (let i = 0; i < " + std::to_string(segundos * 10) + "; i++) { if (" + condicao +
           ") return " + valor + "; await new Promise((r) => setTimeout(r, 100)); } return " +
           nlohmann::json("sem " + nome).dump() + ";";
}

} // namespace

RoteiroDemonstracao::RoteiroDemonstracao(const std::string& arquivo, std::vector<std::string> slugs)
    : saida_(arquivo), slugs_(std::move(slugs)) {}

void RoteiroDemonstracao::iniciar(Casca& casca) {
    casca_ = &casca;
    // Detached: the process ends with the shell's loop, whatever the script does.
    std::thread([this] { rodar(); }).detach();
}

void RoteiroDemonstracao::anotar(const std::string& linha) {
    const std::lock_guard trava(trava_);
    saida_ << linha << '\n';
    saida_.flush();
}

std::string RoteiroDemonstracao::js(const std::string& corpo) {
    auto promessa = std::make_shared<std::promise<std::string>>();
    auto futuro = promessa->get_future();
    casca_->na_thread_principal([this, corpo, promessa] {
        if (visao_ == nullptr) {
            promessa->set_value("ERRO: sem janela");
            return;
        }
        avaliar_js(visao_, corpo, [promessa](std::string r) { promessa->set_value(std::move(r)); });
    });
    if (futuro.wait_for(150s) != std::future_status::ready) {
        return "ERRO: sem resposta";
    }
    return futuro.get();
}

void RoteiroDemonstracao::rodar() {
    // The page's own scripts have loaded once the bridge exists in the app's origin.
    for (int i = 0; i < 1200; ++i) {
        if (js("return typeof window.casca === 'object' && location.href;") ==
            "\"vantorell://app/index.html\"") {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // Every phase of every item, repeats folded.
    js("window.fases = {}; casca.ouvir('progresso', (e) => { const p = e.payload; "
       "const l = (window.fases[p.slug] = window.fases[p.slug] || []); "
       "if (l[l.length - 1] !== p.fase) l.push(p.fase); }); return true;");
    for (const std::string& slug : slugs_) {
        const std::string c = cartao(slug);
        const std::string botao = "(" + c + " && " + c + ".querySelector('button.primario'))";
        // Pressed once the list shows the card with its button free (no operation running).
        anotar(
            js(esperar(botao + " && !" + botao + ".disabled",
                       "(" + botao + ".click(), 'clicou ' + " + nlohmann::json(slug).dump() + ")",
                       "botão " + slug, 60)));
        anotar(js(esperar(c + " && " + c + ".querySelector('.selo.ok') && !" + botao,
                          c + ".querySelector('.ext-sub').textContent", "cartão em dia " + slug,
                          120)));
        anotar(js("return window.fases[" + nlohmann::json(slug).dump() + "] || [];"));
    }
    anotar("fechar");
    casca_->na_thread_principal([this] { casca_->janela().fechar(); });
}

} // namespace vantorell::teste
