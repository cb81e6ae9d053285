/*
 * Answers the diagnostics command in three stages: two requests to the site, the local facts, then
 * the masked report text. The requests run on the calling thread and become plain flags, so a
 * failed one changes the report without ending the command. The facts come from the pool when
 * there is one, and the caller waits for them.
 */
#include "local/diagnostico.hpp"

#include "api/conta.hpp"
#include "local/diagnostico_fatos.hpp"
#include "local/pastas.hpp"

#include <cstdlib>
#include <exception>
#include <future>
#include <nlohmann/json.hpp>

namespace vantorell {
namespace {

// The view points into the environment itself, so it holds only while the variable is left
// unchanged.
std::optional<std::string_view> variavel(const char* nome) {
    const char* valor = std::getenv(nome);
    if (valor == nullptr) {
        return std::nullopt;
    }
    return std::string_view(valor);
}

} // namespace

bool site_alcancavel(const ClienteSite& cliente) {
    PedidoHttp pedido;
    pedido.endereco = cliente.endereco_do_site() + "/api/health";
    pedido.limite_pedido = kLimiteSaude;
    pedido.ler_corpo = [](const CabecaHttp&) {
        return false;
    };
    const ResultadoHttp r = cliente.enviar(pedido);
    // The head must have arrived before its status is looked at; 204 counts as reachable, 404 does
    // not.
    return !r.falha && r.cabeca && r.cabeca->status >= 200 && r.cabeca->status <= 299;
}

ResultadoComando diagnostico(Estado& estado, const Configuracao& configuracao,
                             const ServicosDiagnostico& servicos) {
    const bool alcancavel = site_alcancavel(estado.cliente);
    // Nobody signed in, any failure and no answer all read as not signed in.
    const auto conta = buscar_conta(estado.cliente);
    // Two tests: the call succeeded, and it returned an account.
    const bool logado = conta && conta->has_value();

    EntradasDiagnostico entradas;
    entradas.versao = configuracao.versao_app;
    entradas.data = data_local(std::chrono::system_clock::now());
    entradas.raiz_sistema = configuracao.raiz_sistema;
    entradas.home = pasta_home();
    entradas.pasta_logs = servicos.pasta_logs;
    entradas.programas = servicos.programas.get();
    entradas.nomes.sw_vers = configuracao.programa_sw_vers;
    entradas.nomes.defaults = configuracao.programa_defaults;
    entradas.nomes.limite = configuracao.limite_programa_diagnostico;
    entradas.hosts = servicos.hosts;

    FatosDiagnostico fatos;
    try {
        if (servicos.bloqueantes != nullptr) {
            // Capturing entradas by reference relies on the get below, which waits for the task
            // and rethrows what it threw into this try.
            auto futuro = servicos.bloqueantes->enviar([&entradas, alcancavel, logado] {
                return coletar_diagnostico(entradas, alcancavel, logado);
            });
            fatos = futuro.get();
        } else {
            fatos = coletar_diagnostico(entradas, alcancavel, logado);
        }
    } catch (const std::exception& e) {
        // The gathering task broke down: its description, as the run time gives it.
        return std::unexpected(erro_de_texto(e.what()));
    }
    // Masking comes last, over the whole text, so it covers paths from every section.
    const std::string relatorio =
        mascarar_relatorio(escrever_relatorio(fatos), variavel("HOME"), variavel("USER"));
    return em_texto_json(nlohmann::json(relatorio));
}

} // namespace vantorell
