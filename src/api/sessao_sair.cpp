#include "api/cliente_site.hpp"
#include "api/sessao.hpp"

namespace vantorell {

nlohmann::json sair(ArmazemSessao& armazem, const ClienteSite& cliente) {
    // The site hears of it while the cookies still name the session; the local clean-up
    // follows whether or not it was reached.
    PedidoHttp pedido;
    pedido.metodo = "POST";
    pedido.endereco = cliente.endereco_do_site() + "/api/auth/logout";
    pedido.ler_corpo = [](const CabecaHttp&) {
        return false;
    };
    (void)cliente.enviar(pedido);
    esquecer_sessao(armazem);
    return nullptr;
}

} // namespace vantorell
