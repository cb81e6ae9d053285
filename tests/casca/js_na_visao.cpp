/*
 * Runs an async function body in the web view and delivers its outcome as text. avaliar_js starts
 * it, and js_terminado later turns the value or error into that text. avaliar_js_e_esperar queues
 * this on the main thread and blocks its caller on a future, so calling it from the main thread
 * would block the thread that must answer.
 */
#include "js_na_visao.hpp"

#include "plataforma/casca.hpp"

#include <future>
#include <memory>
#include <webkit2/webkit2.h>

namespace vantorell::teste {
namespace {

// Takes ownership of the callback allocated in avaliar_js, so it is freed on both ways out.
void js_terminado(GObject* origem, GAsyncResult* resultado, gpointer dados) {
    std::unique_ptr<std::function<void(std::string)>> pronto(
        static_cast<std::function<void(std::string)>*>(dados));
    GError* erro = nullptr;
    JSCValue* valor = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(origem),
                                                                            resultado, &erro);
    if (valor == nullptr) {
        (*pronto)(std::string("ERRO: ") + (erro != nullptr ? erro->message : "?"));
        g_clear_error(&erro);
        return;
    }
    char* json = jsc_value_is_undefined(valor) ? nullptr : jsc_value_to_json(valor, 0);
    const std::string texto = json != nullptr ? json : "undefined";
    g_free(json);
    g_object_unref(valor);
    (*pronto)(texto);
}

} // namespace

void avaliar_js(_WebKitWebView* visao, const std::string& corpo,
                std::function<void(std::string)> pronto) {
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(visao), corpo.c_str(), -1, nullptr, nullptr, nullptr, nullptr, js_terminado,
        new std::function<void(std::string)>(std::move(pronto)));
}

std::string avaliar_js_e_esperar(Casca& casca, _WebKitWebView* const& visao,
                                 const std::string& corpo, std::chrono::seconds prazo) {
    // Shared with the callback because the caller may give up at the deadline: a late answer still
    // finds a living promise.
    auto promessa = std::make_shared<std::promise<std::string>>();
    auto futuro = promessa->get_future();
    casca.na_thread_principal([&visao, corpo, promessa] {
        if (visao == nullptr) {
            promessa->set_value("ERRO: sem janela");
            return;
        }
        avaliar_js(visao, corpo, [promessa](std::string r) { promessa->set_value(std::move(r)); });
    });
    if (futuro.wait_for(prazo) != std::future_status::ready) {
        return "ERRO: sem resposta";
    }
    return futuro.get();
}

} // namespace vantorell::teste
