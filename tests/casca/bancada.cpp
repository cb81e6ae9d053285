/*
 * Drives a real GTK window from a test script. The window runs on the thread that calls executar,
 * and the script starts on a second thread once the shell is ready. The script reaches the window
 * only through tasks posted to the main thread, then waits for their results. Calls, opened
 * addresses and refused navigations are recorded under one mutex, and a condition variable wakes
 * the script when they change. When the window closes, a flag ends pending waits so that the
 * script can be joined.
 */
#include "bancada.hpp"

#include "comum/json_escrita.hpp"
#include "js_na_visao.hpp"
#include "plataforma/gtk/casca_gtk.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vantorell::teste {
namespace {

using namespace std::chrono_literals;
// Generous bounds that only stop a stuck run; nothing here measures speed.
constexpr auto limite_de_espera = 60s;
// Longer than the limit of a single wait, so one wait that never succeeds fails in the script
// before the watchdog destroys the window.
constexpr unsigned int limite_da_execucao_s = 240;

Configuracao configuracao_de_teste() {
    Configuracao c;
    c.endereco_do_site = "https://site.example";
    c.endereco_local = "http://localhost:3100";
    return c;
}

// Lives on the heap because WebKit finishes the capture later and carries only a plain pointer to
// its callback.
struct PedidoCaptura {
    std::promise<bool> promessa;
    std::string arquivo;
};

void captura_terminada(GObject* origem, GAsyncResult* resultado, gpointer dados) {
    // Takes the request back from the raw pointer, so it is freed on each way out, after its
    // promise has been set.
    std::unique_ptr<PedidoCaptura> pedido(static_cast<PedidoCaptura*>(dados));
    cairo_surface_t* imagem =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(origem), resultado, nullptr);
    if (imagem == nullptr) {
        pedido->promessa.set_value(false);
        return;
    }
    const bool ok =
        cairo_surface_write_to_png(imagem, pedido->arquivo.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(imagem);
    pedido->promessa.set_value(ok);
}

} // namespace

Bancada::Bancada() : contexto_(contexto_gerado(configuracao_de_teste())) {}

// Destroying a std::thread that is still joinable terminates the program. The script is normally
// joined by executar already; the worker threads are joined only here.
Bancada::~Bancada() {
    if (thread_roteiro_.joinable()) {
        thread_roteiro_.join();
    }
    for (auto& t : trabalhadores_) {
        t.join();
    }
}

// Answers the page's commands with fixed replies. The call is recorded before the answer goes out,
// so a script that sees the answer also finds the call in the record. Returns false for a command
// not listed here.
bool Bancada::despachar(ChamadaPagina chamada) {
    {
        const std::lock_guard trava(trava_);
        chamadas_.push_back({chamada.comando, chamada.argumentos});
    }
    mudou_.notify_all();
    const std::string& c = chamada.comando;
    if (c == "idioma") {
        chamada.resposta->resolver("\"pt\"");
    } else if (c == "inicio") {
        chamada.resposta->resolver(
            R"({"versaoApp":"0.1.5","site":"https://site.example","email":null,"offline":false})");
    } else if (c == "teste_eco") {
        // A call without arguments is echoed as {"argumentos":null}, which keeps it apart from one
        // with an empty object.
        nlohmann::ordered_json r = {{"argumentos", chamada.argumentos
                                                       ? nlohmann::ordered_json(*chamada.argumentos)
                                                       : nlohmann::ordered_json()}};
        chamada.resposta->resolver(escrever_json(r));
    } else if (c == "teste_falha") {
        chamada.resposta->rejeitar(
            R"({"codigo":"ocupado","mensagem":"Outra operação está em andamento."})");
    } else if (c == "teste_evento_e_resposta") {
        // From another thread, as the commands' tasks do: the event first, then the answer.
        const int n = chamada.argumentos.value_or(nlohmann::json::object()).value("n", -1);
        // The thread outlives this call, so it holds its own copies of the shell pointer, the
        // answer handle and the number, and nothing by reference.
        trabalhadores_.emplace_back([casca = casca_, resposta = chamada.resposta, n] {
            casca->emitir("teste", {{"n", n}});
            resposta->resolver(std::to_string(n));
        });
    } else if (c == "teste_sem_resposta") {
        // Taken, and the answer dropped unanswered.
    } else {
        return false;
    }
    return true;
}

int Bancada::executar() {
    GanchosCasca ganchos;
    ganchos.despachar = [this](ChamadaPagina c) {
        return despachar(std::move(c));
    };
    ganchos.preparar = [this](Casca& casca) {
        // Set before the script's thread starts, so the script can use the shell from its first
        // line.
        casca_ = &casca;
        thread_roteiro_ = std::thread([this] { roteiro(*this); });
    };
    // Counts each close request, also the refused ones. A refusal minimizes the window and returns
    // false; the script can allow closing later through the atomic flag.
    ganchos.ao_pedir_fechamento = [this](Casca& casca) {
        ++pedidos_de_fechamento_;
        mudou_.notify_all();
        if (!fechar_permitido.load()) {
            casca.janela().minimizar();
            return false;
        }
        return true;
    };

    GanchosTesteCasca testes;
    testes.visao_criada = [this](_WebKitWebView* v) {
        visao_ = v;
        // Returning TRUE ends the signal's handling, so handlers after this one are not asked.
        // FALSE passes the decision on, as happens for other decision types and while free
        // navigation is off.
        g_signal_connect(v, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decisao,
                                        WebKitPolicyDecisionType tipo, gpointer dados) -> gboolean {
                             if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                                 static_cast<Bancada*>(dados)->navegacao_livre.load()) {
                                 webkit_policy_decision_use(decisao);
                                 return TRUE;
                             }
                             return FALSE;
                         }),
                         this);
        // Clearing the pointer makes later script tasks report a missing window instead of using a
        // destroyed widget. Both this handler and those tasks run on the main thread.
        g_signal_connect(v, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer dados) {
                             static_cast<Bancada*>(dados)->visao_ = nullptr;
                         }),
                         this);
        // A stuck run fails instead of hanging: the window is destroyed.
        vigia_ = g_timeout_add_seconds(
            limite_da_execucao_s,
            +[](gpointer dados) -> gboolean {
                auto* b = static_cast<Bancada*>(dados);
                // The source goes away when this function returns G_SOURCE_REMOVE. Zeroing the id
                // keeps executar from removing it a second time.
                b->vigia_ = 0;
                ADD_FAILURE() << "a janela não fechou a tempo";
                if (b->visao_ != nullptr) {
                    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(b->visao_)));
                }
                return G_SOURCE_REMOVE;
            },
            this);
    };
    // Only records the address; this hook starts no browser.
    testes.abrir_no_navegador = [this](const std::string& endereco) -> std::optional<std::string> {
        {
            const std::lock_guard trava(trava_);
            abertos_.push_back(endereco);
        }
        mudou_.notify_all();
        return std::nullopt;
    };
    testes.navegacao_recusada = [this](const std::string& endereco) {
        {
            const std::lock_guard trava(trava_);
            recusadas_.push_back(endereco);
        }
        mudou_.notify_all();
    };

    const int status = executar_casca(contexto_, std::move(ganchos), std::move(testes));
    if (vigia_ != 0) {
        g_source_remove(vigia_);
        vigia_ = 0;
    }
    // Must come before the join: the script may be inside a wait, and this flag lets it give up
    // early instead of using its full limit.
    encerrada_ = true;
    mudou_.notify_all();
    if (thread_roteiro_.joinable()) {
        thread_roteiro_.join();
    }
    return status;
}

// The condition runs with the mutex held, so it must read the vectors directly; calling chamadas()
// or its siblings in it would lock the same mutex twice. It is checked again after the wait
// because the end of the run also wakes it, and that alone is not success.
bool Bancada::esperar(const std::function<bool()>& condicao) {
    std::unique_lock trava(trava_);
    return mudou_.wait_for(trava, limite_de_espera, [&] {
        return condicao() || encerrada_.load();
    }) && condicao();
}

// Blocks the caller, so it is meant for the script's thread: on the main thread it would hold up
// the loop that has to run the function. False says only that completion was not seen. The
// function could still run later, so it must not capture locals of the caller by reference.
bool Bancada::na_principal(std::function<void()> funcao) {
    auto feito = std::make_shared<std::promise<void>>();
    auto futuro = feito->get_future();
    casca_->na_thread_principal([funcao = std::move(funcao), feito] {
        funcao();
        feito->set_value();
    });
    // Waiting in slices of 50 ms lets the loop notice the end of the run, which does not complete
    // this future.
    for (auto limite = std::chrono::steady_clock::now() + limite_de_espera;
         std::chrono::steady_clock::now() < limite;) {
        if (futuro.wait_for(50ms) == std::future_status::ready) {
            return true;
        }
        if (encerrada_.load()) {
            return false;
        }
    }
    return false;
}

// Works in two steps: na_principal returns once the evaluation has been started, and the value
// arrives later through the callback. The promise is shared because that callback may come after
// this function has given up.
std::string Bancada::js(const std::string& corpo) {
    auto promessa = std::make_shared<std::promise<std::string>>();
    auto futuro = promessa->get_future();
    const bool posto = na_principal([this, corpo, promessa] {
        if (visao_ == nullptr) {
            promessa->set_value("ERRO: sem janela");
            return;
        }
        avaliar_js(visao_, corpo, [promessa](std::string r) { promessa->set_value(std::move(r)); });
    });
    if (!posto) {
        return "ERRO: execução encerrada";
    }
    for (auto limite = std::chrono::steady_clock::now() + limite_de_espera;
         std::chrono::steady_clock::now() < limite;) {
        if (futuro.wait_for(50ms) == std::future_status::ready) {
            return futuro.get();
        }
        if (encerrada_.load()) {
            return "ERRO: execução encerrada";
        }
    }
    return "ERRO: tempo esgotado";
}

// Searches the whole record, so a call made before the wait counts too. Waiting twice for one
// command does not wait for a second call.
bool Bancada::esperar_chamada(const std::string& comando) {
    return esperar([&] {
        return std::any_of(chamadas_.begin(), chamadas_.end(),
                           [&](const ChamadaGravada& c) { return c.comando == comando; });
    });
}

bool Bancada::esperar_recusa() {
    return esperar([&] { return !recusadas_.empty(); });
}

bool Bancada::capturar(const std::string& arquivo) {
    auto* pedido = new PedidoCaptura;
    pedido->arquivo = arquivo;
    // Taken before the request is handed over, since the main thread may delete it at once. The
    // future's shared state outlives the promise, so the result can still be read.
    auto futuro = pedido->promessa.get_future();
    if (!na_principal([this, pedido] {
            if (visao_ == nullptr) {
                pedido->promessa.set_value(false);
                delete pedido;
                return;
            }
            webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(visao_), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                         WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, captura_terminada,
                                         pedido);
        })) {
        return false;
    }
    return futuro.wait_for(limite_de_espera) == std::future_status::ready && futuro.get();
}

// Returns after the close call was made, whatever the close hook decides. The result is ignored
// because the run may end first.
void Bancada::pedir_fechamento() {
    (void)na_principal([this] { casca_->janela().fechar(); });
}

// Returns a copy made under the lock, so the script can go through it while new calls are being
// recorded.
std::vector<ChamadaGravada> Bancada::chamadas() {
    const std::lock_guard trava(trava_);
    return chamadas_;
}

std::vector<std::string> Bancada::abertos() {
    const std::lock_guard trava(trava_);
    return abertos_;
}

std::vector<std::string> Bancada::recusadas() {
    const std::lock_guard trava(trava_);
    return recusadas_;
}

} // namespace vantorell::teste
