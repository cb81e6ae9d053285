/*
 * Shows the built-in page in one GTK window and carries calls and events between that page and the
 * program until the window is destroyed. `executar_casca` keeps the state of a run on its stack
 * and schedules `iniciar`, which builds window, shell and web view inside the main loop. A page
 * call enters through `receber_mensagem`, which checks origin and token, then goes to the
 * program's hook or to the shell's own commands. Answers and events leave through one shared
 * queue, so they keep their order and can come from other threads. Queued work looks at the shared
 * view pointer when it runs, because the window may be gone by then.
 */
#include "plataforma/gtk/casca_gtk.hpp"

#include "comum/falha_fatal.hpp"
#include "comum/json_escrita.hpp"
#include "comum/json_estrito.hpp"
#include "lib/abertura_de_endereco.hpp"
#include "plataforma/gtk/abridor_gtk.hpp"
#include "plataforma/gtk/fila_principal.hpp"
#include "plataforma/gtk/janela_gtk.hpp"
#include "plataforma/gtk/ponte_js.hpp"
#include "plataforma/reinicio.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <openssl/rand.h>
#include <unistd.h>
#include <vector>
#include <webkit2/webkit2.h>

namespace vantorell {
namespace {

// What queued work needs once the window may be gone: the queue and the view (main thread).
struct Nucleo {
    FilaPrincipal fila;
    // Null until `iniciar` has built the view, and again once the window is destroyed. Queued
    // functions test it at the moment they run, since a test made when queuing could be out of
    // date.
    WebKitWebView* visao = nullptr;
};

// Quotes and escapes a text so that it can be spliced into the JSON and script strings built by
// hand below.
std::string texto_json(std::string_view texto) {
    return escrever_json(nlohmann::json(texto));
}

// Holds one reference to WebKit's reply and one to the script context until a queued function
// gives both back. The answering thread itself touches neither object, it just hands over the
// pointers.
class RespostaGtk final : public RespostaChamada {
public:
    // The references are taken here because the answer may come long after the signal handler that
    // received the reply has returned. `comando` serves the error texts and is empty for a refused
    // message.
    RespostaGtk(std::shared_ptr<Nucleo> nucleo, WebKitScriptMessageReply* resposta,
                JSCContext* contexto, std::string comando)
        : nucleo_(std::move(nucleo)), resposta_(webkit_script_message_reply_ref(resposta)),
          contexto_(JSC_CONTEXT(g_object_ref(contexto))), comando_(std::move(comando)) {}

    // Runs when the last holder lets go, so no other thread can be answering at this point and a
    // plain load is enough.
    ~RespostaGtk() override {
        // A call must always be answered, even when its command forgot to.
        if (!respondida_.load()) {
            responder("{\"erro\":" +
                      texto_json("comando `" + comando_ + "` terminou sem resposta") + "}");
        }
    }

    void resolver(std::string json) override { responder_uma_vez("valor", std::move(json)); }
    void rejeitar(std::string json) override { responder_uma_vez("erro", std::move(json)); }

    // For a caller that cannot tell whether the command already answered before declining: a plain
    // `rejeitar` would then count as a second answer and end in `falha_fatal`.
    void rejeitar_se_pendente(std::string json) {
        if (!respondida_.load()) {
            rejeitar(std::move(json));
        }
    }

private:
    void responder_uma_vez(std::string_view chave, std::string json) {
        // The exchange claims the answer in one atomic step: of two threads answering at once,
        // exactly one sees false and goes on.
        if (respondida_.exchange(true)) {
            falha_fatal("casca: segunda resposta ao comando " + comando_);
        }
        // An empty text would produce `{"valor":}`, which is not JSON, so it is sent as null.
        if (json.empty()) {
            json = "null";
        }
        // The text is inserted as it is, so it must already be valid JSON: `resolver("7")` sends
        // `{"valor":7}`.
        responder("{\"" + std::string(chave) + "\":" + json + "}");
    }

    // Both ways of answering end here: the claimed one, where the flag is already true, and the
    // destructor's, where it is set now. The two references move out of the members into the
    // queued function, which becomes their owner.
    void responder(std::string envelope) {
        respondida_.store(true);
        auto* resposta = std::exchange(resposta_, nullptr);
        auto* contexto = std::exchange(contexto_, nullptr);
        // Captures the shared core and the raw pointers but not `this`: the object may be
        // destroyed before the queue runs, and in the destructor's case it certainly is.
        nucleo_->fila.enviar(
            [nucleo = nucleo_, resposta, contexto, envelope = std::move(envelope)] {
                // Without a view there is no page to answer, but the references below must still
                // be released.
                if (nucleo->visao != nullptr) {
                    JSCValue* valor = jsc_value_new_string(contexto, envelope.c_str());
                    webkit_script_message_reply_return_value(resposta, valor);
                    g_object_unref(valor);
                }
                webkit_script_message_reply_unref(resposta);
                g_object_unref(contexto);
            });
    }

    std::shared_ptr<Nucleo> nucleo_;
    WebKitScriptMessageReply* resposta_;
    JSCContext* contexto_;
    std::string comando_;
    std::atomic<bool> respondida_{false};
};

// Rebuilds the argument list from the kernel's copy, where a zero byte ends each argument:
// `app\0-x\0` gives `app` and `-x`. Empty arguments are kept. An unreadable file gives an empty
// list, which `reiniciar` treats as a failure.
std::vector<std::string> argumentos_do_processo() {
    std::ifstream entrada("/proc/self/cmdline", std::ios::binary);
    const std::string tudo((std::istreambuf_iterator<char>(entrada)),
                           std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t inicio = 0;
    while (inicio < tudo.size()) {
        const std::size_t fim = tudo.find('\0', inicio);
        // When no zero byte is found, the length computed here exceeds what is left and `substr`
        // stops at the end, so an unterminated last argument is still taken whole.
        args.push_back(tudo.substr(inicio, fim - inicio));
        if (fim == std::string::npos) {
            break;
        }
        inicio = fim + 1;
    }
    return args;
}

class CascaGtk final : public Casca {
public:
    CascaGtk(std::shared_ptr<Nucleo> nucleo, std::string entrega, GtkWindow* janela)
        : nucleo_(std::move(nucleo)), entrega_(std::move(entrega)), janela_(janela) {}

    void emitir_texto(std::string_view evento, std::string payload_json) override {
        // Forms a call such as `f("evento",{"a":1});`. The name is quoted here, while the payload
        // goes in as a script expression and must therefore be valid JSON.
        std::string script = entrega_ + "(" + texto_json(evento) + "," + payload_json + ");";
        // The function owns the script text, since the caller's strings may be gone when it runs.
        // No callback is passed, so an error raised in the page does not come back to the emitter.
        nucleo_->fila.enviar([nucleo = nucleo_, script = std::move(script)] {
            if (nucleo->visao != nullptr) {
                webkit_web_view_evaluate_javascript(nucleo->visao, script.data(),
                                                    static_cast<gssize>(script.size()), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
            }
        });
    }

    void na_thread_principal(std::function<void()> funcao) override {
        nucleo_->fila.enviar(std::move(funcao));
    }

    Janela& janela() override { return janela_; }

    // The arguments are read first, so a failure there returns with the child processes and
    // descriptors still untouched.
    void reiniciar() override {
        std::vector<std::string> args = argumentos_do_processo();
        if (args.empty()) {
            (void)std::fprintf(stderr, "casca: argumentos do processo indisponiveis\n");
            return;
        }
        // These pointers lead into the strings of `args`, which must stay alive and unchanged
        // until `execv`. The list ends with a null pointer, as `execv` requires.
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // The new program keeps this process id: the web engine's processes and the
        // descriptors of this run must not outlive it there.
        encerrar_processos_filhos(std::chrono::seconds(1));
        fechar_descritores_ao_executar();
        (void)std::fflush(nullptr);
        // Runs the file this process was started from, whatever the first argument or the search
        // path says. Buffered output would be lost in the exchange, hence the flush before it.
        // Control reaches the next line only on failure.
        execv("/proc/self/exe", argv.data());
        std::perror("casca: execv");
    }

    // Gives this file the concrete type, for `lembrar_clique` and `esquecer`, which the `Janela`
    // interface does not have.
    JanelaGtk& janela_gtk() { return janela_; }

private:
    std::shared_ptr<Nucleo> nucleo_;
    std::string entrega_;
    JanelaGtk janela_;
};

// Shells of finished runs stay alive: threads of the program may still hold them.
std::mutex trava_encerradas;
// Guarded by the mutex above. Each run that reaches its end adds one entry, and nothing here
// removes them.
std::vector<std::unique_ptr<CascaGtk>> cascas_encerradas;

// The state of one run. GTK and WebKit callbacks receive its address as user data, so it must
// neither move nor die while the loop runs. `contexto` and `config` are references into the
// caller's data and must outlive it too.
struct Execucao {
    const ContextoCasca& contexto;
    const ConfiguracaoJanela& config;
    GanchosCasca ganchos;
    GanchosTesteCasca testes;
    std::shared_ptr<Nucleo> nucleo = std::make_shared<Nucleo>();
    // The run's random token: built into the bridge script and the name of the delivery function,
    // and demanded from each incoming message by `ler_mensagem`.
    std::string ficha;
    GMainLoop* laco = nullptr;
    GtkWindow* janela = nullptr;
    WebKitWebContext* contexto_web = nullptr;
    std::unique_ptr<CascaGtk> casca;
};

// Turns 16 random bytes into 32 hexadecimal digits, high half first: the byte 0x3F becomes `3f`.
// If the generator fails there is no token, and the run does not start.
std::optional<std::string> nova_ficha() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return std::nullopt;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string ficha;
    for (const unsigned char b : bytes) {
        ficha += hex[b >> 4];
        ficha += hex[b & 0xF];
    }
    return ficha;
}

// Answers the page's requests under the application's scheme. A foreign origin, an unknown path
// and a resource that fails to decompress all end the same way: status 404 with an empty body,
// still carrying the content policy.
void servir_recurso(WebKitURISchemeRequest* pedido, gpointer dados) {
    auto* e = static_cast<Execucao*>(dados);
    const char* uri = webkit_uri_scheme_request_get_uri(pedido);
    const Recurso* recurso = nullptr;
    if (uri != nullptr && na_origem_da_pagina(e->contexto, uri)) {
        recurso =
            procurar_recurso(e->contexto.recursos, webkit_uri_scheme_request_get_path(pedido));
    }
    std::optional<std::string> bytes;
    if (recurso != nullptr) {
        bytes = descomprimir_recurso(*recurso);
    }
    std::string corpo = bytes.value_or(std::string());
    // `g_bytes_new` copies the data, so the stream can still be read after `corpo` is gone.
    GBytes* gbytes = g_bytes_new(corpo.data(), corpo.size());
    GInputStream* fluxo = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* resposta =
        webkit_uri_scheme_response_new(fluxo, static_cast<gint64>(corpo.size()));
    SoupMessageHeaders* cabecalhos = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(cabecalhos, "Content-Security-Policy",
                                e->contexto.politica_de_conteudo.c_str());
    if (bytes) {
        const std::string tipo(recurso->tipo_mime);
        webkit_uri_scheme_response_set_content_type(resposta, tipo.c_str());
        // Text types are declared as UTF-8, for example `text/css; charset=utf-8`; other types go
        // without a charset.
        if (tipo.starts_with("text/")) {
            soup_message_headers_append(cabecalhos, "Content-Type",
                                        (tipo + "; charset=utf-8").c_str());
        }
    } else {
        webkit_uri_scheme_response_set_status(resposta, 404, "Not Found");
    }
    // The response takes over the headers object, which is why it is not released with the others
    // below.
    webkit_uri_scheme_response_set_http_headers(resposta, cabecalhos);
    webkit_uri_scheme_request_finish_with_response(pedido, resposta);
    g_object_unref(resposta);
    g_object_unref(fluxo);
    g_bytes_unref(gbytes);
}

void recusar_navegacao(Execucao* e, const char* uri) {
    if (e->testes.navegacao_recusada) {
        e->testes.navegacao_recusada(uri != nullptr ? uri : "");
    }
}

// Returns none on success, else the error text. The address opened is the one the scope check
// handed back, not the raw input. The test hook comes after the check, so tests go through the
// scope as well.
std::optional<std::string> abrir_endereco(Execucao* e, const std::string& endereco) {
    const std::vector<std::string> escopo = escopo_do_abridor(e->contexto, e->config.rotulo);
    const auto aceito = endereco_no_escopo(endereco, escopo);
    if (!aceito) {
        return "endereço fora do escopo permitido: " + endereco;
    }
    if (e->testes.abrir_no_navegador) {
        return e->testes.abrir_no_navegador(*aceito);
    }
    return abrir_no_navegador_padrao(*aceito);
}

gboolean decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo,
                 gpointer dados) {
    auto* e = static_cast<Execucao*>(dados);
    // A response decision is not a navigation decision, so the cast below would be wrong for it.
    // FALSE leaves it to WebKit's default handling.
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    WebKitNavigationAction* acao = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
    // Navigation inside the window is allowed to the application's own origin. Everything else is
    // ignored, a new window on that same origin included.
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        na_origem_da_pagina(e->contexto, uri)) {
        webkit_policy_decision_use(decisao);
        return TRUE;
    }
    webkit_policy_decision_ignore(decisao);
    recusar_navegacao(e, uri);
    // A link meant for a new window goes to the browser, within the opener's scope.
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri != nullptr &&
        webkit_navigation_action_get_navigation_type(acao) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(acao)) {
        (void)abrir_endereco(e, uri);
    }
    return TRUE;
}

// The shell's own commands; the grant has been checked. None: not a command of this shell.
std::optional<std::pair<bool, std::string>> comando_da_casca(Execucao* e, std::string_view nome,
                                                             const nlohmann::json& args) {
    JanelaGtk& janela = e->casca->janela_gtk();
    // The first member tells whether to resolve or reject, the second is the JSON text to send.
    const auto feito = std::pair<bool, std::string>(true, "null");
    if (nome == "janela:minimizar") {
        janela.minimizar();
        return feito;
    }
    if (nome == "janela:alternar_maximizar") {
        janela.alternar_maximizar();
        return feito;
    }
    if (nome == "janela:fechar") {
        janela.fechar();
        return feito;
    }
    if (nome == "janela:iniciar_arrasto") {
        janela.iniciar_arrasto();
        return feito;
    }
    if (nome == "abridor:abrir_endereco") {
        // Arguments that are not an object yield the end iterator, and the next test checks that
        // before `url` is dereferenced.
        const auto url = args.is_object() ? args.find("url") : args.end();
        if (!args.is_object() || url == args.end() || !url->is_string()) {
            return std::pair(false, texto_json("abridor:abrir_endereco: falta o texto `url`"));
        }
        const auto erro = abrir_endereco(e, url->get<std::string>());
        return erro ? std::pair(false, texto_json(*erro)) : feito;
    }
    return std::nullopt;
}

// `tipo` separates the program's commands (`comando`) from the shell's own (`casca`). With `bruto`
// set, the page sent raw bytes and `argumentos` is not passed on to the program.
struct Mensagem {
    std::string tipo;
    std::string nome;
    nlohmann::json argumentos;
    bool bruto = false;
};

// The message of the page's bridge, when it is well formed and carries this load's token.
std::optional<Mensagem> ler_mensagem(JSCValue* valor, std::string_view ficha) {
    if (!jsc_value_is_string(valor)) {
        return std::nullopt;
    }
    char* texto = jsc_value_to_string(valor);
    const auto lido = ler_json_estrito(texto != nullptr ? texto : "");
    g_free(texto);
    if (!lido || !lido->is_object()) {
        return std::nullopt;
    }
    // A missing key and a value that is not a text give the same result, none.
    const auto texto_de = [&](const char* chave) -> std::optional<std::string> {
        const auto it = lido->find(chave);
        if (it == lido->end() || !it->is_string()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    const auto a_ficha = texto_de("ficha");
    auto tipo = texto_de("tipo");
    auto nome = texto_de("nome");
    if (!a_ficha || *a_ficha != ficha || !tipo || !nome) {
        return std::nullopt;
    }
    Mensagem m;
    m.tipo = std::move(*tipo);
    m.nome = std::move(*nome);
    const auto args = lido->find("argumentos");
    // A message without arguments counts as one with an empty object, so commands need not tell
    // the two apart.
    m.argumentos = args != lido->end() ? *args : nlohmann::json::object();
    const auto bruto = lido->find("bruto");
    m.bruto = bruto != lido->end() && bruto->is_boolean() && bruto->get<bool>();
    return m;
}

// Returns TRUE on every path, which tells WebKit that the reply will be given, now or later,
// through the `RespostaGtk` made below.
gboolean receber_mensagem(WebKitUserContentManager*, JSCValue* valor,
                          WebKitScriptMessageReply* reply, gpointer dados) {
    auto* e = static_cast<Execucao*>(dados);
    JSCContext* contexto_js = jsc_value_get_context(valor);

    // Calls are served only to the page of the application's own origin, and only when they
    // carry the token that the shell's script holds (a frame of another origin cannot read it).
    const char* uri =
        e->nucleo->visao != nullptr ? webkit_web_view_get_uri(e->nucleo->visao) : nullptr;
    const bool na_pagina = uri != nullptr && na_origem_da_pagina(e->contexto, uri);
    const auto mensagem = na_pagina ? ler_mensagem(valor, e->ficha) : std::nullopt;
    // Made before the message is judged, so that a refused call also gets its promise rejected
    // instead of waiting forever.
    auto resposta = std::make_shared<RespostaGtk>(e->nucleo, reply, contexto_js,
                                                  mensagem ? mensagem->nome : std::string());
    if (!mensagem) {
        resposta->rejeitar(texto_json("chamada recusada: fora da página do aplicativo"));
        return TRUE;
    }
    const std::string& nome = mensagem->nome;

    if (mensagem->tipo == "comando") {
        // The call gets its own share of `resposta`. The share kept here stops the destructor from
        // answering "terminou sem resposta" before the refusal below can be sent.
        ChamadaPagina chamada{
            .comando = nome,
            .argumentos = mensagem->bruto ? std::nullopt : std::optional(mensagem->argumentos),
            .resposta = resposta,
        };
        const bool tomada = e->ganchos.despachar && e->ganchos.despachar(std::move(chamada));
        if (!tomada) {
            resposta->rejeitar_se_pendente(texto_json("comando `" + nome + "` não encontrado"));
        }
        return TRUE;
    }
    if (mensagem->tipo != "casca") {
        resposta->rejeitar(texto_json("chamada recusada: mensagem malformada"));
        return TRUE;
    }
    // The grant is tested before the name is looked up, so a name that is neither granted nor
    // known is reported as not permitted.
    if (!comando_da_casca_permitido(e->contexto, e->config.rotulo, nome)) {
        resposta->rejeitar(
            texto_json("comando `" + nome + "` não permitido à janela `" + e->config.rotulo + "`"));
        return TRUE;
    }
    const auto r = comando_da_casca(e, nome, mensagem->argumentos);
    if (!r) {
        resposta->rejeitar(texto_json("comando `" + nome + "` não encontrado"));
    } else if (r->first) {
        resposta->resolver(r->second);
    } else {
        resposta->rejeitar(r->second);
    }
    return TRUE;
}

// Hands single presses to the window object; the extra event GDK sends for a double click has
// another type and is skipped. FALSE lets the press continue to the page.
gboolean lembrar_clique(GtkWidget*, GdkEventButton* evento, gpointer dados) {
    auto* e = static_cast<Execucao*>(dados);
    if (evento->type == GDK_BUTTON_PRESS && e->casca) {
        e->casca->janela_gtk().lembrar_clique(evento);
    }
    return FALSE;
}

// For GTK, TRUE stops the closing and FALSE lets it go on to destroy the window, which leads to
// `janela_destruida`. Without a hook the window closes.
gboolean pedir_fechamento(GtkWidget*, GdkEvent*, gpointer dados) {
    auto* e = static_cast<Execucao*>(dados);
    const bool deixa = !e->ganchos.ao_pedir_fechamento || e->ganchos.ao_pedir_fechamento(*e->casca);
    return deixa ? FALSE : TRUE;
}

// Clears the view pointer first, so work still queued finds no page, then makes the shell's window
// drop its own hold, and last ends the loop.
void janela_destruida(GtkWidget*, gpointer dados) {
    auto* e = static_cast<Execucao*>(dados);
    e->nucleo->visao = nullptr;
    e->casca->janela_gtk().esquecer();
    g_main_loop_quit(e->laco);
}

// The icon is raw RGBA, 8 bits per channel, so a row takes four bytes per pixel: a side of 32
// would mean rows of 128 bytes. The pixbuf keeps its own reference to the bytes.
GdkPixbuf* icone_da_janela(const ContextoCasca& contexto) {
    GBytes* bytes = g_bytes_new(contexto.icones.janela.data(), contexto.icones.janela.size());
    GdkPixbuf* icone =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, lado_icone_janela,
                                  lado_icone_janela, lado_icone_janela * 4);
    g_bytes_unref(bytes);
    return icone;
}

void aplicar_fundo(GtkWidget* janela, const CorRgba& cor) {
    char css[128];
    (void)std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.4f); }",
                        cor.vermelho, cor.verde, cor.azul, cor.alfa / 255.0);
    GtkCssProvider* provedor = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provedor, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(janela),
                                   GTK_STYLE_PROVIDER(provedor),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provedor);
}

// Registers the scheme and the bridge before creating the view, so both are in place when
// `iniciar` loads the first page. The view is returned with a floating reference, which the window
// takes over when it is added.
WebKitWebView* criar_visao(Execucao* e) {
    // The page is built in and the session lives in the secret store: nothing of the web
    // view (cookies, storage, caches) is kept on disk.
    e->contexto_web = webkit_web_context_new_ephemeral();
    WebKitSecurityManager* seguranca = webkit_web_context_get_security_manager(e->contexto_web);
    // Marked secure, the scheme is not treated as mixed content; marked for CORS, it can be the
    // target of cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(seguranca, e->contexto.esquema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguranca,
                                                                e->contexto.esquema.c_str());
    webkit_web_context_register_uri_scheme(e->contexto_web, e->contexto.esquema.c_str(),
                                           servir_recurso, e, nullptr);

    WebKitUserContentManager* conteudo = webkit_user_content_manager_new();
    const std::string script = script_da_ponte(e->ficha);
    const std::string origem = e->contexto.esquema + "://" + e->contexto.anfitriao + "/*";
    const char* permitidos[] = {origem.c_str(), nullptr};
    // The script holds the token, so it is injected in the top frame alone and just for addresses
    // of the application's origin. It runs at document start, before the page's own scripts need
    // the bridge.
    WebKitUserScript* ponte =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, permitidos, nullptr);
    webkit_user_content_manager_add_script(conteudo, ponte);
    webkit_user_script_unref(ponte);
    // The signal's detail must be the same channel name that is registered below, or the handler
    // would not be called. It is connected first, so no message can arrive without a receiver.
    const std::string sinal = "script-message-with-reply-received::" + std::string(canal_da_ponte);
    g_signal_connect(conteudo, sinal.c_str(), G_CALLBACK(receber_mensagem), e);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        conteudo, std::string(canal_da_ponte).c_str(), nullptr);

    WebKitSettings* ajustes = webkit_settings_new();
    webkit_settings_set_enable_javascript(ajustes, e->config.javascript);
    webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);

    auto* visao = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", e->contexto_web,
                                               "user-content-manager", conteudo, "settings",
                                               ajustes, nullptr));
    // The view holds its own references to the settings and the content manager.
    g_object_unref(ajustes);
    g_object_unref(conteudo);

    const CorRgba& cor = e->config.cor_de_fundo;
    const GdkRGBA fundo{cor.vermelho / 255.0, cor.verde / 255.0, cor.azul / 255.0,
                        cor.alfa / 255.0};
    webkit_web_view_set_background_color(visao, &fundo);
    // Before the shell's own handlers, so a test may stand in front of them.
    if (e->testes.visao_criada) {
        e->testes.visao_criada(visao);
    }
    g_signal_connect(visao, "decide-policy", G_CALLBACK(decidir), e);
    g_signal_connect(visao, "button-press-event", G_CALLBACK(lembrar_clique), e);
    return visao;
}

// Runs once, as the loop's first idle work, and removes itself by its return value.
gboolean iniciar(gpointer dados) {
    auto* e = static_cast<Execucao*>(dados);
    const ConfiguracaoJanela& c = e->config;

    GtkWidget* janela = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    e->janela = GTK_WINDOW(janela);
    gtk_window_set_title(e->janela, c.titulo.c_str());
    gtk_window_set_default_size(e->janela, c.largura, c.altura);
    GdkGeometry limites{};
    limites.min_width = c.largura_minima;
    limites.min_height = c.altura_minima;
    gtk_window_set_geometry_hints(e->janela, nullptr, &limites, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(e->janela, c.centralizada ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_decorated(e->janela, c.decoracoes);
    gtk_window_set_resizable(e->janela, c.redimensionavel);
    gtk_window_set_deletable(e->janela, c.fechavel);
    gtk_window_set_keep_above(e->janela, c.sempre_no_topo);
    gtk_window_set_keep_below(e->janela, c.sempre_no_fundo);
    gtk_window_set_skip_taskbar_hint(e->janela, c.fora_da_barra_de_tarefas);
    gtk_window_set_accept_focus(e->janela, c.focavel);
    gtk_window_set_focus_on_map(e->janela, c.foco);
    GdkPixbuf* icone = icone_da_janela(e->contexto);
    gtk_window_set_icon(e->janela, icone);
    g_object_unref(icone);
    aplicar_fundo(janela, c.cor_de_fundo);

    // Must come before the signals are connected: `pedir_fechamento` and `janela_destruida` use
    // the shell without testing it.
    e->casca = std::make_unique<CascaGtk>(e->nucleo, funcao_de_entrega(e->ficha), e->janela);
    g_signal_connect(janela, "delete-event", G_CALLBACK(pedir_fechamento), e);
    g_signal_connect(janela, "destroy", G_CALLBACK(janela_destruida), e);

    WebKitWebView* visao = criar_visao(e);
    // Set before the load, because `receber_mensagem` reads the page's address through this
    // pointer and refuses calls while it is null.
    e->nucleo->visao = visao;
    gtk_container_add(GTK_CONTAINER(janela), GTK_WIDGET(visao));
    webkit_web_view_load_uri(visao, endereco_do_recurso(e->contexto, c.conteudo).c_str());
    // A window configured as not visible is still built and its page loaded; it just is not shown
    // here.
    if (c.visivel) {
        gtk_widget_show_all(janela);
        if (c.foco) {
            gtk_window_present(e->janela);
        }
    }
    // Before any page call: those arrive through the loop, after this returns.
    if (e->ganchos.preparar) {
        e->ganchos.preparar(*e->casca);
    }
    return G_SOURCE_REMOVE;
}

} // namespace

int executar_casca(const ContextoCasca& contexto, GanchosCasca ganchos) {
    return executar_casca(contexto, std::move(ganchos), GanchosTesteCasca{});
}

// Returns 1 when the window's settings, the display or the random bytes are lacking, all before a
// window exists, and 0 after the loop has ended.
int executar_casca(const ContextoCasca& contexto, GanchosCasca ganchos, GanchosTesteCasca testes) {
    const ConfiguracaoJanela* config = janela_configurada(contexto, "main");
    if (config == nullptr) {
        (void)std::fprintf(stderr, "falha ao abrir o Vantorell App: janela `main` ausente\n");
        return 1;
    }
    // Unlike `gtk_init`, this variant reports a missing display instead of ending the process.
    if (!gtk_init_check(nullptr, nullptr)) {
        (void)std::fprintf(stderr, "falha ao abrir o Vantorell App: sem acesso à tela\n");
        return 1;
    }
    const auto ficha = nova_ficha();
    if (!ficha) {
        (void)std::fprintf(stderr, "falha ao abrir o Vantorell App: sem bytes aleatórios\n");
        return 1;
    }
    Execucao e{.contexto = contexto,
               .config = *config,
               .ganchos = std::move(ganchos),
               .testes = std::move(testes),
               .ficha = *ficha,
               .casca = nullptr};
    // The loop must exist before `iniciar` is scheduled, since the window's destruction quits it
    // through `e.laco`. The address of the local `e` stays valid because `g_main_loop_run` blocks
    // until then.
    e.laco = g_main_loop_new(nullptr, FALSE);
    g_idle_add(iniciar, &e);
    g_main_loop_run(e.laco);

    e.nucleo->visao = nullptr;
    e.nucleo->fila.fechar();
    g_main_loop_unref(e.laco);
    // Still null if the loop ended before `criar_visao` ran.
    if (e.contexto_web != nullptr) {
        g_object_unref(e.contexto_web);
    }
    {
        const std::lock_guard trava(trava_encerradas);
        // Moved out of `e` before it dies. The shell has its own share of the core, so the queue
        // lives on for threads that still emit events.
        cascas_encerradas.push_back(std::move(e.casca));
    }
    return 0;
}

} // namespace vantorell
