// The real application pointed at the fake site, for a look at the page on this machine: the
// site runs in this process on loopback with a few sample extensions and effects, their
// signed versions and their packages; sign-in is approved by the site after a few polls.
// Used by scripts/demonstrar.sh, which gives it a throw-away HOME and secret store.
//
//   app-demonstracao [--sem-login] [--roteiro FILE STEP...]
//     --sem-login  the site takes every request as signed in: the list opens at once
//     --roteiro    for the demo's test: runs each STEP on the page in turn (see
//                  roteiro_demonstracao.hpp), notes what it shows in FILE, then closes
//                  the window; no host counts as open
//
// The all-users folders (effects, all-users extensions) live under HOME/raiz. The helper
// modes that the product runs with administrator rights need none there: the demo runs
// them as a plain child of its own, the same executable with the fixture root first:
//   app-demonstracao --ajudante-da-demonstracao ROOT --efeito-instalar ...

#include "apoio/programa/mundo_demonstracao.hpp"
#include "apoio/programa/roteiro_demonstracao.hpp"
#include "efeitos/entrada.hpp"
#include "efeitos/modos_ajudante.hpp"
#include "lib/app.hpp"
#include "lib/vigia_do_app.hpp"
#include "local/hosts.hpp"
#include "local/restaurar.hpp"
#include "painel/pos_instalacao.hpp"
#include "plataforma/elevador_pkexec.hpp"
#include "plataforma/gtk/casca_gtk.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vantorell;
using namespace vantorell::teste;

constexpr std::string_view kOpcaoAjudante = "--ajudante-da-demonstracao";

// The helper modes under the fixture root, as the product's entry routine runs them.
int executar_ajudante(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const fs::path raiz = argv[2];
    std::vector<std::string> argumentos{argv[0]};
    for (int i = 3; i < argc; ++i) {
        argumentos.emplace_back(argv[i]);
    }
    ModosDeEntrada modos;
    modos.instalar_efeitos = [&raiz](const std::vector<std::string>& a) {
        return executar_instalar_efeitos(raiz, a);
    };
    modos.remover_efeito = [&raiz](const std::vector<std::string>& a) {
        return executar_remover_efeito(raiz, a);
    };
    modos.retirar_comum = [&raiz](const std::vector<std::string>& a) {
        return modo_retirar_comum(raiz, a);
    };
    // No application from here: a start that would open one ends with a status of its own.
    modos.executar_app = [] {
        std::_Exit(3);
    };
    return despachar_modo(argumentos, modos);
}

std::int64_t agora_em_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The previous host session of the demo's computer ended without the panel of the version
// awaiting confirmation opening: the post-install check counts it, as the watcher would,
// and leaves its notice with the roll back for the page.
void sessao_anterior_terminou(Aplicacao& app) {
    Estado& estado = procurar_estado(app.estados);
    const AmbienteConferencia ambiente{
        estado.operacao, estado.avisos_em_espera, {}, {}, [](std::string_view bundle) {
            return restaurar_anterior(bundle);
        }};
    conferir_instalacoes(ambiente, true);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1] == kOpcaoAjudante) {
        return executar_ajudante(argc, argv);
    }
    bool sem_login = false;
    std::shared_ptr<RoteiroDemonstracao> roteiro;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--sem-login") {
            sem_login = true;
        } else if (a == "--roteiro" && i + 1 < argc) {
            std::vector<std::string> passos(argv + i + 2, argv + argc);
            roteiro = std::make_shared<RoteiroDemonstracao>(argv[i + 1], std::move(passos));
            break;
        } else {
            std::cerr << "usage: app-demonstracao [--sem-login] [--roteiro FILE STEP...]\n";
            return 2;
        }
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        std::cerr << "app-demonstracao: HOME is not set\n";
        return 2;
    }
    if (roteiro) {
        // A stuck run ends instead of hanging its test.
        ::alarm(240);
    }
    std::error_code erro;
    const fs::path executavel = fs::read_symlink("/proc/self/exe", erro);
    if (erro) {
        std::cerr << "app-demonstracao: " << erro.message() << "\n";
        return 2;
    }

    SiteFalso site(opcoes_do_site_da_demonstracao());
    montar_site_da_demonstracao(site, sem_login);
    const fs::path raiz = fs::path(home) / "raiz";
    preparar_disco_da_demonstracao(home, raiz);
    const Configuracao configuracao = configuracao_da_demonstracao(site, raiz);
    std::cout << "fake site on " << site.endereco() << " (port " << site.porta() << ")"
              << std::endl;

    EntradasApp entradas;
    entradas.cofre = criar_cofre_do_sistema();
    entradas.agora_em_ms = agora_em_ms();
    // Under its test the demo sees no host open: the machine's process list belongs to
    // whatever else runs there.
    if (!roteiro) {
        entradas.listar_hosts_abertos = hosts_do_sistema(configuracao.limite_lista_processos);
    }
    entradas.elevador = std::make_shared<ElevadorFilho>(
        criar_programas_do_sistema(), executavel,
        std::vector<std::string>{std::string(kOpcaoAjudante), raiz.string()});
    // Lives until the process ends, as in the product.
    Aplicacao* app = montar_app(configuracao, std::move(entradas)).release();
    app->iniciar_vigia = iniciar_vigia_do_app;
    sessao_anterior_terminou(*app);

    GanchosCasca ganchos = ganchos_do_app(*app);
    GanchosTesteCasca testes;
    if (roteiro) {
        auto preparar = std::move(ganchos.preparar);
        ganchos.preparar = [roteiro, preparar](Casca& casca) {
            preparar(casca);
            roteiro->iniciar(casca);
        };
        testes.visao_criada = [roteiro](_WebKitWebView* visao) {
            roteiro->visao_criada(visao);
        };
    }
    const int status = executar_casca(app->contexto, std::move(ganchos), std::move(testes));
    // The site is not unwound below, so its files (the CA the app trusts) go here.
    std::error_code erro_pasta;
    fs::remove_all(site.pasta(), erro_pasta);
    // Detached tasks may still run: end here, without unwinding the state they use.
    (void)std::fflush(nullptr);
    std::_Exit(status);
}
