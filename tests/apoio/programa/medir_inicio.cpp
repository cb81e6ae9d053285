// Cold-start benchmark: prints the wall-clock time (milliseconds since the epoch) at which the
// page's first screen, decided by the answer of `inicio`, has been drawn, then ends at once.
//
//   medir-inicio app SITE CA CONNECT-TO   the real application against a running fake site
//   medir-inicio janela UI-FOLDER         a bare WebKitGTK window loading the same page files
//                                         from disk, with a stand-in bridge that answers at once
//
// Both watch the page the same way: a script at document start waits for a screen to lose its
// "hidden" mark, lets two frames pass, and writes the time into the document's title.

#include "lib/app.hpp"
#include "plataforma/gtk/casca_gtk.hpp"

#include <cstdio>
#include <filesystem>
#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kObservador = R"JS((() => {
  const visto = () => [...document.querySelectorAll('section.tela')].some((t) => !t.hidden);
  const obs = new MutationObserver(() => {
    if (!visto()) return;
    obs.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      document.title = 'medida:' + Date.now();
    }));
  });
  obs.observe(document, { subtree: true, attributes: true, attributeFilter: ['hidden'] });
})();)JS";

// The bare window's bridge: the two answers the start needs, everything else refused.
constexpr const char* kPonteSimples = R"JS((() => {
  const respostas = {
    idioma: 'pt',
    inicio: { versaoApp: '0.1.5', site: 'https://site.test', email: null, offline: false },
  };
  window.casca = Object.freeze({
    invocar: (c) => (c in respostas ? Promise.resolve(respostas[c]) : Promise.reject('sem ' + c)),
    ouvir: () => {},
    janelaAtual: () => ({}),
    abrirEndereco: () => Promise.reject('sem navegador'),
  });
})();)JS";

void adicionar_script(WebKitWebView* visao, const char* fonte) {
    WebKitUserContentManager* conteudo = webkit_web_view_get_user_content_manager(visao);
    WebKitUserScript* script =
        webkit_user_script_new(fonte, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(conteudo, script);
    webkit_user_script_unref(script);
}

void observar(WebKitWebView* visao) {
    adicionar_script(visao, kObservador);
    g_signal_connect(visao, "notify::title",
                     G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                         const char* titulo = webkit_web_view_get_title(v);
                         const std::string_view t = titulo != nullptr ? titulo : "";
                         if (t.starts_with("medida:")) {
                             std::printf("%s\n", std::string(t.substr(7)).c_str());
                             std::fflush(stdout);
                             // The figure is out; the shutdown is not part of the start.
                             _exit(0);
                         }
                     }),
                     nullptr);
}

int janela(const std::filesystem::path& pasta_ui) {
    gtk_init(nullptr, nullptr);
    GtkWidget* j = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(j), 980, 680);
    gtk_window_set_decorated(GTK_WINDOW(j), FALSE);
    gtk_window_set_position(GTK_WINDOW(j), GTK_WIN_POS_CENTER);
    auto* visao = WEBKIT_WEB_VIEW(webkit_web_view_new());
    adicionar_script(visao, kPonteSimples);
    observar(visao);
    gtk_container_add(GTK_CONTAINER(j), GTK_WIDGET(visao));
    const std::string endereco =
        "file://" + std::filesystem::absolute(pasta_ui / "index.html").lexically_normal().string();
    webkit_web_view_load_uri(visao, endereco.c_str());
    gtk_widget_show_all(j);
    gtk_main();
    return 1;
}

int app(const std::string& site, const std::string& ca, const std::string& conectar) {
    vantorell::Configuracao configuracao;
    configuracao.endereco_do_site = site;
    configuracao.endereco_local = "http://localhost:3100";
    configuracao.arquivo_ca = ca;
    configuracao.conectar_a = {conectar};
    vantorell::executar_app(configuracao, [](const vantorell::ContextoCasca& contexto,
                                             vantorell::GanchosCasca ganchos) {
        vantorell::GanchosTesteCasca testes;
        testes.visao_criada = [](_WebKitWebView* visao) {
            observar(visao);
        };
        return vantorell::executar_casca(contexto, std::move(ganchos), std::move(testes));
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view modo = argc > 1 ? argv[1] : "";
    if (modo == "janela" && argc == 3) {
        return janela(argv[2]);
    }
    if (modo == "app" && argc == 5) {
        return app(argv[2], argv[3], argv[4]);
    }
    std::fprintf(stderr, "usage: medir-inicio app SITE CA CONNECT-TO | janela UI-FOLDER\n");
    return 2;
}
