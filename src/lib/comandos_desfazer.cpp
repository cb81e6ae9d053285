#include "lib/comandos_desfazer.hpp"

#include "local/desfazer.hpp"
#include "local/hosts.hpp"
#include "local/instalacao.hpp"

#include <utility>

namespace vantorell {
namespace {

using Desfazer = std::expected<void, ErroComando> (*)(PortaoOperacao&, std::string_view,
                                                      const ServicosDesfazer&,
                                                      const InjecaoDeFalhas&);

Comando comando_de_slug(const std::string& nome, std::shared_ptr<const AmbienteComandos> ambiente,
                        Desfazer corpo) {
    return Comando{nome, LugarComando::em_tarefa,
                   [nome, ambiente = std::move(ambiente), corpo](
                       const ChamadaPagina& chamada) -> std::expected<CorpoComando, RecusaCasca> {
                       auto slug = ArgumentosChamada(chamada).texto("slug");
                       if (!slug) {
                           return std::unexpected(std::move(slug.error()));
                       }
                       auto estado = obter_estado(*ambiente->estados, nome);
                       if (!estado) {
                           return std::unexpected(std::move(estado.error()));
                       }
                       return [&e = estado->get(), ambiente, corpo,
                               slug = std::move(*slug)]() -> ResultadoComando {
                           ServicosDesfazer servicos;
                           servicos.exigir_hosts_fechados = [ambiente] {
                               return exigir_hosts_fechados(ambiente->listar_hosts_abertos);
                           };
                           servicos.buscar_item = [&e](std::string_view s) {
                               return buscar_item_do_catalogo(e, s);
                           };
                           if (auto r = corpo(e.operacao, slug, servicos, sem_falhas()); !r) {
                               return std::unexpected(std::move(r.error()));
                           }
                           return std::string("null");
                       };
                   }};
}

} // namespace

Comando comando_desinstalar(std::shared_ptr<const AmbienteComandos> ambiente) {
    return comando_de_slug("desinstalar", std::move(ambiente), &desinstalar);
}

Comando comando_voltar_versao(std::shared_ptr<const AmbienteComandos> ambiente) {
    return comando_de_slug("voltar_versao", std::move(ambiente), &voltar_versao);
}

} // namespace vantorell
