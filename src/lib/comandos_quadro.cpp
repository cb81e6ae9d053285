#include "lib/comandos_quadro.hpp"

#include "api/conta.hpp"
#include "api/login.hpp"
#include "lib/comandos_desfazer.hpp"
#include "lib/comandos_extensoes.hpp"
#include "lib/idioma.hpp"
#include "local/diagnostico.hpp"
#include "local/listar.hpp"
#include "painel/fila.hpp"
#include "painel/pos_instalacao.hpp"

#include <utility>

namespace vantorell {
namespace {

using Preparado = std::expected<CorpoComando, RecusaCasca>;

// A command that reads no argument and needs the state.
template <class F>
Comando com_estado(std::string nome, LugarComando lugar,
                   std::shared_ptr<const AmbienteComandos> ambiente, F corpo) {
    return Comando{nome, lugar,
                   [nome, ambiente = std::move(ambiente),
                    corpo = std::move(corpo)](const ChamadaPagina&) -> Preparado {
                       auto estado = obter_estado(*ambiente->estados, nome);
                       if (!estado) {
                           return std::unexpected(std::move(estado.error()));
                       }
                       return [&e = estado->get(), ambiente, corpo]() -> ResultadoComando {
                           return corpo(e, *ambiente);
                       };
                   }};
}

// A command that reads nothing at all.
template <class F> Comando sem_estado(std::string nome, LugarComando lugar, F corpo) {
    return Comando{std::move(nome), lugar, [corpo = std::move(corpo)](const ChamadaPagina&) {
                       return Preparado([corpo]() -> ResultadoComando { return corpo(); });
                   }};
}

} // namespace

nlohmann::ordered_json dados_inicio_em_json(const DadosInicio& dados) {
    nlohmann::ordered_json objeto = nlohmann::ordered_json::object();
    objeto["versaoApp"] = dados.versao_app;
    objeto["site"] = dados.site;
    objeto["email"] = dados.email ? nlohmann::ordered_json(*dados.email) : nullptr;
    objeto["offline"] = dados.offline;
    return objeto;
}

nlohmann::ordered_json estado_fila_em_json(const EstadoFila& estado) {
    nlohmann::ordered_json objeto = nlohmann::ordered_json::object();
    objeto["fila"] = estado.fila;
    objeto["hostsAbertos"] = estado.hosts_abertos;
    return objeto;
}

std::string idioma_do_app() {
    return std::string(codigo_do_idioma(idioma_atual()));
}

DadosInicio inicio(Estado& estado, const Configuracao& configuracao) {
    DadosInicio dados;
    dados.versao_app = configuracao.versao_app;
    dados.site = configuracao.endereco_do_site;
    // A sign-out while the request is out must not be undone by saving its answer.
    const std::uint64_t geracao = geracao_da_sessao(estado.sessao);
    auto conta = buscar_conta(estado.cliente);
    if (conta) {
        // None: the site said nobody is signed in (401); nothing to save then.
        if (const std::optional<Conta>& assinante = *conta; assinante) {
            guardar_sessao_desde(estado.sessao, geracao);
            dados.email = assinante->email;
        }
        dados.offline = false;
    } else {
        // No HTTP answer at all; a refusal with a status is not "offline".
        dados.offline = conta.error().status == 0;
    }
    return dados;
}

EstadoFila estado_fila(const ListarHostsAbertos& listar) {
    EstadoFila estado;
    estado.fila = ler_fila();
    if (listar) {
        estado.hosts_abertos = listar();
    }
    return estado;
}

nlohmann::ordered_json avisos_pendentes(Estado& estado) {
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    for (const Aviso& aviso : estado.avisos_em_espera.tirar_todos()) {
        lista.push_back(aviso_em_json(aviso));
    }
    return lista;
}

std::vector<Comando> tabela_de_comandos(const std::shared_ptr<const AmbienteComandos>& ambiente) {
    std::vector<Comando> tabela;
    tabela.push_back(sem_estado("idioma", LugarComando::na_chamada,
                                [] { return em_texto_json(nlohmann::json(idioma_do_app())); }));
    tabela.push_back(com_estado(
        "inicio", LugarComando::em_tarefa, ambiente, [](Estado& e, const AmbienteComandos& a) {
            return em_texto_json(dados_inicio_em_json(inicio(e, a.configuracao)));
        }));
    tabela.push_back(com_estado("login_site_iniciar", LugarComando::em_tarefa, ambiente,
                                [](Estado& e, const AmbienteComandos&) -> ResultadoComando {
                                    auto r = login_site_iniciar(e.cliente, e.login_pendente,
                                                                idioma_atual());
                                    if (!r) {
                                        return std::unexpected(erro_de_api(std::move(r.error())));
                                    }
                                    return em_texto_json(para_json(*r));
                                }));
    tabela.push_back(com_estado("login_site_consultar", LugarComando::em_tarefa, ambiente,
                                [](Estado& e, const AmbienteComandos&) -> ResultadoComando {
                                    auto r =
                                        login_site_consultar(e.cliente, e.login_pendente, e.sessao);
                                    if (!r) {
                                        return std::unexpected(erro_de_api(std::move(r.error())));
                                    }
                                    return em_texto_json(para_json(*r));
                                }));
    tabela.push_back(com_estado("login_site_cancelar", LugarComando::na_chamada, ambiente,
                                [](Estado& e, const AmbienteComandos&) {
                                    login_site_cancelar(e.login_pendente);
                                    return std::string("null");
                                }));
    tabela.push_back(com_estado("sair", LugarComando::em_tarefa, ambiente,
                                [](Estado& e, const AmbienteComandos&) {
                                    return em_texto_json(sair(e.sessao, e.cliente));
                                }));
    tabela.push_back(com_estado("listar", LugarComando::em_tarefa, ambiente,
                                [](Estado& e, const AmbienteComandos& a) -> ResultadoComando {
                                    static const RelogioDoSistema relogio;
                                    auto lista =
                                        listar(e, a.configuracao, a.listar_hosts_abertos, relogio);
                                    if (!lista) {
                                        return std::unexpected(std::move(lista.error()));
                                    }
                                    return em_texto_json(lista_em_json(*lista));
                                }));
    tabela.push_back(sem_estado("estado_fila", LugarComando::na_chamada, [ambiente] {
        return em_texto_json(estado_fila_em_json(estado_fila(ambiente->listar_hosts_abertos)));
    }));
    tabela.push_back(com_estado(
        "avisos_pendentes", LugarComando::na_chamada, ambiente,
        [](Estado& e, const AmbienteComandos&) { return em_texto_json(avisos_pendentes(e)); }));
    tabela.push_back(com_estado("app_procurar_atualizacao", LugarComando::em_tarefa, ambiente,
                                [](Estado& e, const AmbienteComandos& a) {
                                    return app_procurar_atualizacao(e, a.configuracao,
                                                                    a.fabrica_atualizador);
                                }));
    tabela.push_back(com_estado("app_instalar_atualizacao", LugarComando::em_tarefa, ambiente,
                                [](Estado& e, const AmbienteComandos& a) {
                                    return app_instalar_atualizacao(
                                        e, a.configuracao, a.fabrica_atualizador, a.casca->atual());
                                }));
    tabela.push_back(comando_instalar(ambiente));
    tabela.push_back(comando_desinstalar(ambiente));
    tabela.push_back(comando_voltar_versao(ambiente));
    tabela.push_back(comando_migrar(ambiente));
    tabela.push_back(com_estado("diagnostico", LugarComando::em_tarefa, ambiente,
                                [](Estado& e, const AmbienteComandos& a) {
                                    ServicosDiagnostico servicos;
                                    servicos.bloqueantes = a.bloqueantes;
                                    servicos.programas = a.programas;
                                    servicos.hosts = a.listar_hosts_abertos;
                                    servicos.pasta_logs = pasta_de_logs_cep();
                                    return diagnostico(e, a.configuracao, servicos);
                                }));
    return tabela;
}

} // namespace vantorell
