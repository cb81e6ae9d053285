#include "lib/comandos_extensoes.hpp"

#include "local/instalacao.hpp"
#include "local/migrar.hpp"
#include "local/progresso.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace vantorell {

AmbienteInstalacao ambiente_de_instalacao(const AmbienteComandos& ambiente) {
    AmbienteInstalacao a;
    a.configuracao = ambiente.configuracao;
    a.listar_hosts_abertos = ambiente.listar_hosts_abertos;
    a.emitir = [casca = ambiente.casca](std::string_view slug, std::string_view fase,
                                        std::uint64_t recebidos,
                                        std::optional<std::uint64_t> total) {
        if (Casca* c = casca ? casca->atual() : nullptr) {
            emitir_progresso(*c, slug, fase, recebidos, total);
        }
    };
    return a;
}

Comando comando_instalar(std::shared_ptr<const AmbienteComandos> ambiente) {
    return Comando{
        "instalar", LugarComando::em_tarefa,
        [ambiente = std::move(ambiente)](
            const ChamadaPagina& chamada) -> std::expected<CorpoComando, RecusaCasca> {
            auto slug = ArgumentosChamada(chamada).texto("slug");
            if (!slug) {
                return std::unexpected(std::move(slug.error()));
            }
            auto estado = obter_estado(*ambiente->estados, "instalar");
            if (!estado) {
                return std::unexpected(std::move(estado.error()));
            }
            return [&e = estado->get(), ambiente, slug = std::move(*slug)]() -> ResultadoComando {
                auto versao = iniciar_instalacao(e, ambiente_de_instalacao(*ambiente), slug);
                if (!versao) {
                    return std::unexpected(std::move(versao.error()));
                }
                return em_texto_json(nlohmann::json(*versao));
            };
        }};
}

Comando comando_migrar(std::shared_ptr<const AmbienteComandos> ambiente) {
    return Comando{"migrar", LugarComando::em_tarefa,
                   [ambiente = std::move(ambiente)](
                       const ChamadaPagina& chamada) -> std::expected<CorpoComando, RecusaCasca> {
                       auto slug = ArgumentosChamada(chamada).texto("slug");
                       if (!slug) {
                           return std::unexpected(std::move(slug.error()));
                       }
                       auto estado = obter_estado(*ambiente->estados, "migrar");
                       if (!estado) {
                           return std::unexpected(std::move(estado.error()));
                       }
                       return [&e = estado->get(), ambiente,
                               slug = std::move(*slug)]() -> ResultadoComando {
                           AmbienteMigracao migracao;
                           migracao.instalacao = ambiente_de_instalacao(*ambiente);
                           migracao.elevador = ambiente->elevador;
                           migracao.bloqueantes = ambiente->bloqueantes;
                           auto versao = migrar(e, migracao, slug);
                           if (!versao) {
                               return std::unexpected(std::move(versao.error()));
                           }
                           return em_texto_json(nlohmann::json(*versao));
                       };
                   }};
}

} // namespace vantorell
