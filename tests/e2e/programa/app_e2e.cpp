// The real application (start-up, dispatcher, close hook, GTK shell) with settings that point
// at the fake site, plus a script that drives the page from its own thread and writes one
// line per step to a results file. Used only by the end-to-end test.
//
// Arguments: site address, CA file, connect-to entry, results file, script ("vazia"|"fila"|
// "instalar"|"listar"|"login"), the system root that stands for "/"; for "instalar" and
// "listar" also the manifest key's PEM file and the download host's connect-to entry.

#include "casca/js_na_visao.hpp"
#include "lib/app.hpp"
#include "painel/fila.hpp"
#include "plataforma/gtk/casca_gtk.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtk/gtk.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace vantorell::teste {
namespace {

using namespace std::chrono_literals;

class Roteiro {
public:
    explicit Roteiro(std::string arquivo, std::string modo)
        : saida_(arquivo), modo_(std::move(modo)) {}

    void anotar(const std::string& linha) {
        const std::lock_guard trava(trava_);
        saida_ << linha << '\n';
        saida_.flush();
    }

    // Evaluates an async function body in the page (from the script's thread).
    std::string js(const std::string& corpo) {
        return avaliar_js_e_esperar(*casca_, visao_, corpo, 60s);
    }

    // One page call, answered or refused, as a JSON line.
    void invocar(const std::string& chamada) {
        anotar(js("return await " + chamada + ".then((v) => ({ok: v}), (e) => ({erro: e}));"));
    }

    void rodar() {
        // The page's own scripts have loaded once the bridge exists in the app's origin.
        for (int i = 0; i < 1200; ++i) {
            if (js("return typeof window.casca === 'object' && location.href;") ==
                "\"vantorell://app/index.html\"") {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (modo_ == "instalar") {
            instalar();
            return;
        }
        if (modo_ == "listar") {
            invocar("casca.invocar('listar')");
            anotar("fechar");
            fechar();
            return;
        }
        invocar("casca.invocar('idioma')");
        invocar("casca.invocar('estado_fila')");
        invocar("casca.invocar('inicio')");
        invocar("casca.invocar('avisos_pendentes')");
        invocar("casca.invocar('login_site_cancelar')");
        invocar("casca.invocar('Idioma')");
        // The page's own start drew its first screen from the real answer of `inicio`.
        anotar(
            js("for (let i = 0; i < 1200; i++) { const t = document.getElementById('tela-login'); "
               "if (t && !t.hidden) return 'login: ' + "
               "document.getElementById('versao-login').textContent; "
               "await new Promise((r) => setTimeout(r, 50)); } return 'sem tela';"));
        if (modo_ == "login") {
            // Signing in through the page: the site approves the second poll.
            js("document.getElementById('btn-entrar').click(); return true;");
            anotar(js(
                "for (let i = 0; i < 1200; i++) { const t = document.getElementById('tela-app'); "
                "if (t && !t.hidden) return 'app: ' + "
                "document.getElementById('conta-email').textContent; "
                "await new Promise((r) => setTimeout(r, 50)); } "
                "return 'sem tela: ' + document.getElementById('login-status').textContent;"));
        }
        js("window.filaSegura = []; casca.ouvir('fila-segura', (e) => "
           "window.filaSegura.push(e.payload));");
        anotar("fechar");
        fechar();
        if (modo_ != "fila") {
            return;
        }
        // The close was turned into minimizing: the page still runs and got the event.
        anotar(js("for (let i = 0; i < 1200; i++) { if (window.filaSegura.length > 0) "
                  "return window.filaSegura; await new Promise((r) => setTimeout(r, 50)); } "
                  "return 'sem evento';"));
        (void)modificar_fila([](std::vector<std::string>& fila) { fila.clear(); });
        anotar("fechar");
        fechar();
    }

    // Installs one extension through the bridge, noting the answer and every progress phase.
    void instalar() {
        // Each payload as the page's own JSON text: the script's return keeps no key order.
        js("window.fases = []; casca.ouvir('progresso', (e) => "
           "window.fases.push(JSON.stringify(e.payload)));");
        invocar("casca.invocar('instalar', {slug: 'painel'})");
        anotar(js("await new Promise((r) => setTimeout(r, 200)); return window.fases;"));
        anotar("fechar");
        fechar();
    }

    void fechar() {
        casca_->na_thread_principal([this] { casca_->janela().fechar(); });
    }

    // Set before the script starts.
    Casca* casca_ = nullptr;
    WebKitWebView* visao_ = nullptr;

private:
    std::mutex trava_;
    std::ofstream saida_;
    std::string modo_;
};

// Forwards to the shell's window and notes each minimize.
class JanelaAnotada final : public Janela {
public:
    JanelaAnotada(Janela& real, Roteiro& roteiro) : real_(real), roteiro_(roteiro) {}
    void minimizar() override {
        roteiro_.anotar("minimizar");
        real_.minimizar();
    }
    void desminimizar() override { real_.desminimizar(); }
    void mostrar() override { real_.mostrar(); }
    void focar() override { real_.focar(); }
    void pedir_atencao() override { real_.pedir_atencao(); }
    void alternar_maximizar() override { real_.alternar_maximizar(); }
    void iniciar_arrasto() override { real_.iniciar_arrasto(); }
    void fechar() override { real_.fechar(); }

private:
    Janela& real_;
    Roteiro& roteiro_;
};

class CascaAnotada final : public Casca {
public:
    CascaAnotada(Casca& real, Roteiro& roteiro) : real_(real), janela_(real.janela(), roteiro) {}
    void emitir_texto(std::string_view evento, std::string payload_json) override {
        real_.emitir_texto(evento, std::move(payload_json));
    }
    void na_thread_principal(std::function<void()> funcao) override {
        real_.na_thread_principal(std::move(funcao));
    }
    Janela& janela() override { return janela_; }
    void reiniciar() override { real_.reiniciar(); }

private:
    Casca& real_;
    JanelaAnotada janela_;
};

} // namespace
} // namespace vantorell::teste

int main(int argc, char** argv) {
    using namespace vantorell;
    if (argc != 7 && argc != 9) {
        return 2;
    }
    // A stuck run ends instead of hanging the test.
    ::alarm(240);
    Configuracao configuracao;
    configuracao.endereco_do_site = argv[1];
    configuracao.endereco_local = "http://localhost:3100";
    configuracao.arquivo_ca = argv[2];
    configuracao.conectar_a = {argv[3]};
    configuracao.raiz_sistema = argv[6];
    if (argc == 9) {
        std::ifstream chave(argv[7]);
        configuracao.chave_publica_manifesto.assign(std::istreambuf_iterator<char>(chave), {});
        configuracao.conectar_a.emplace_back(argv[8]);
        configuracao.hosts_de_download.dominio_do_site = "vantorell.example";
    }
    configuracao.limite_conexao = std::chrono::seconds(5);
    configuracao.limite_pedido = std::chrono::seconds(10);

    auto roteiro = std::make_shared<teste::Roteiro>(argv[4], argv[5]);
    executar_app(configuracao, [&](const ContextoCasca& contexto, GanchosCasca ganchos) {
        auto preparar = std::move(ganchos.preparar);
        ganchos.preparar = [roteiro, preparar](Casca& casca) {
            preparar(casca);
            roteiro->casca_ = &casca;
            // Detached: the process ends with the shell's loop, whatever the script does.
            std::thread([roteiro] { roteiro->rodar(); }).detach();
        };
        auto fechamento = std::move(ganchos.ao_pedir_fechamento);
        ganchos.ao_pedir_fechamento = [roteiro, fechamento](Casca& casca) {
            teste::CascaAnotada anotada(casca, *roteiro);
            const bool deixa = fechamento(anotada);
            roteiro->anotar(deixa ? "fechou" : "segurou");
            return deixa;
        };
        GanchosTesteCasca testes;
        testes.visao_criada = [roteiro](_WebKitWebView* visao) {
            roteiro->visao_ = visao;
        };
        // No real browser: the address is noted instead.
        testes.abrir_no_navegador = [roteiro](const std::string& endereco) {
            roteiro->anotar("navegador " + endereco);
            return std::optional<std::string>();
        };
        return executar_casca(contexto, std::move(ganchos), std::move(testes));
    });
}
