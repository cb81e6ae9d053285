/*
 * Fills an AmbienteEfeitos with closures over the application's services, so that the effects
 * commands reach the shell, the download and the clock only through it. Nothing is called here;
 * each closure does its work when a command uses it.
 */
#include "efeitos/ambiente_efeitos.hpp"

#include "api/relogio.hpp"
#include "local/download_pacote.hpp"
#include "local/progresso.hpp"

namespace vantorell {

AmbienteEfeitos ambiente_efeitos_do_app(const Configuracao& configuracao,
                                        ListarHostsAbertos listar_hosts,
                                        std::function<Casca*()> casca, PoolDeThreads& bloqueantes,
                                        std::shared_ptr<Elevador> elevador) {
    AmbienteEfeitos a;
    a.configuracao = configuracao;
    a.exigir_hosts_fechados = [listar = std::move(listar_hosts)] {
        return exigir_hosts_fechados(listar);
    };
    a.progresso = [casca = std::move(casca)](std::string_view slug, std::string_view fase,
                                             std::uint64_t recebidos,
                                             std::optional<std::uint64_t> total) {
        // The shell is asked for at each event, so one that appears later is still found; an empty
        // function counts as no shell.
        if (Casca* c = casca ? casca() : nullptr) {
            emitir_progresso(*c, slug, fase, recebidos, total);
        }
    };
    // The closure keeps its own copy of the configuration and does not depend on the caller's.
    a.baixar = [configuracao](std::string_view endereco, const std::filesystem::path& pacote,
                              std::optional<std::uint64_t> tamanho,
                              const AoBaixarEfeito& ao_baixar) {
        return baixar_pacote(configuracao, ao_baixar, endereco, pacote, tamanho,
                             configuracao.limite_download_sem_tamanho);
    };
    a.elevador = std::move(elevador);
    // Only the address is kept: the pool must outlive this environment.
    a.bloqueantes = &bloqueantes;
    a.agora = [] {
        return agora_em_ms();
    };
    return a;
}

} // namespace vantorell
