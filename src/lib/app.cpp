#include "lib/app.hpp"

#include "api/sessao.hpp"
#include "comum/falha_fatal.hpp"
#include "efeitos/ambiente_efeitos.hpp"
#include "lib/inicio_presenca.hpp"
#include "lib/vigia_do_app.hpp"
#include "local/hosts.hpp"
#include "painel/fechamento.hpp"
#include "painel/pasta_do_app.hpp"
#include "plataforma/atualizador.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vantorell {
namespace {

ClienteSite exigir_cliente(std::expected<ClienteSite, FalhaHttp> cliente) {
    if (!cliente) {
        falha_fatal("cliente HTTP " + cliente.error().descricao);
    }
    return std::move(*cliente);
}

std::int64_t agora_em_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::unique_ptr<Aplicacao> montar_app(const Configuracao& configuracao, EntradasApp entradas) {
    auto app = std::make_unique<Aplicacao>();
    app->configuracao = configuracao;
    if (!entradas.cofre) {
        falha_fatal("aplicativo sem cofre de segredos");
    }

    // No network here: the page asks the site itself, through `inicio`.
    std::filesystem::path arquivo_sessao = caminho_arquivo_sessao();
    const std::vector<CookieGuardado> cookies =
        ler_sessao(arquivo_sessao, *entradas.cofre, entradas.agora_em_ms);
    auto jarra = std::make_shared<JarraCookies>();
    (void)jarra->substituir(cookies);

    ClienteSite cliente = exigir_cliente(criar_cliente(configuracao, jarra));
    ClienteSite sem_redirecionamento =
        exigir_cliente(criar_cliente_sem_redirecionamento(configuracao, jarra));

    auto estado = std::make_unique<Estado>(std::move(cliente), std::move(sem_redirecionamento),
                                           std::move(jarra), std::move(entradas.cofre),
                                           std::move(arquivo_sessao));
    // A second instance started by an update link must not swap at the same time.
    estado->operacao.partilhar_em(pasta_do_app() / "operacao.lock");
    app->estados.registrar(std::move(estado));

    auto ambiente = std::make_shared<AmbienteComandos>();
    ambiente->configuracao = configuracao;
    ambiente->estados = &app->estados;
    ambiente->listar_hosts_abertos = entradas.listar_hosts_abertos;
    ambiente->fabrica_atualizador = std::move(entradas.fabrica_atualizador);
    if (!ambiente->fabrica_atualizador) {
        ambiente->fabrica_atualizador = [configuracao](std::vector<std::string> enderecos) {
            return criar_atualizador_do_sistema(configuracao, std::move(enderecos));
        };
    }
    app->casca = ambiente->casca;
    std::shared_ptr<Elevador> elevador =
        entradas.elevador ? std::move(entradas.elevador) : criar_elevador_do_sistema();
    ambiente->elevador = elevador;
    ambiente->bloqueantes = &app->tempo.bloqueantes();
    ambiente->programas =
        entradas.programas ? std::move(entradas.programas) : criar_programas_do_sistema();
    app->ambiente = ambiente;
    app->comandos = tabela_de_comandos(std::move(ambiente));
    auto efeitos = std::make_shared<AmbienteEfeitos>(ambiente_efeitos_do_app(
        configuracao, std::move(entradas.listar_hosts_abertos),
        [casca = app->casca] { return casca->atual(); }, app->tempo.bloqueantes(),
        std::move(elevador)));
    for (Comando& comando : comandos_de_efeitos(std::move(efeitos), &app->estados)) {
        app->comandos.push_back(std::move(comando));
    }

    // The context holds the whole page; it is built on a thread with a large stack.
    Aplicacao& alvo = *app;
    if (!executar_com_pilha(pilha_do_contexto,
                            [&alvo] { alvo.contexto = contexto_gerado(alvo.configuracao); })) {
        falha_fatal("não foi possível criar a thread do contexto da casca");
    }
    return app;
}

void preparar_inicio(Aplicacao& app, Casca& casca) {
    if (app.casca) {
        app.casca->ligar(casca);
    }
    gravar_presenca(caminho_do_executavel(), app.configuracao.versao_app);
    if (app.iniciar_vigia) {
        app.iniciar_vigia(app, casca);
    }
}

GanchosCasca ganchos_do_app(Aplicacao& app) {
    GanchosCasca ganchos;
    ganchos.despachar = [&app](ChamadaPagina chamada) {
        return despachar_comando(app.comandos, app.tempo, std::move(chamada));
    };
    ganchos.preparar = [&app](Casca& casca) {
        preparar_inicio(app, casca);
    };
    ganchos.ao_pedir_fechamento = [&app](Casca& casca) {
        return segurar_fechamento(casca, procurar_estado(app.estados).operacao);
    };
    return ganchos;
}

void executar_app(const Configuracao& configuracao, const ExecutorCasca& executor) {
    // An update download that a killed run left beside the executable is nobody's now.
    if (const auto executavel = caminho_do_executavel()) {
        limpar_sobras_da_atualizacao(*executavel);
    }
    EntradasApp entradas;
    entradas.cofre = criar_cofre_do_sistema();
    entradas.agora_em_ms = agora_em_ms();
    entradas.listar_hosts_abertos = hosts_do_sistema(configuracao.limite_lista_processos);
    // Lives until the process ends; never destroyed (the watcher never stops).
    Aplicacao* app = montar_app(configuracao, std::move(entradas)).release();
    app->iniciar_vigia = iniciar_vigia_do_app;
    const int status = executor(app->contexto, ganchos_do_app(*app));
    // Detached tasks may still run: end here, without unwinding the state they use.
    (void)std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace vantorell
