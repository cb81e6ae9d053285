/*
 * Asks for the address of one product version with a JSON POST and decodes the answer's single
 * member; no package is fetched here, and the address is returned as received.
 */
#include "api/download_gratis.hpp"

#include "api/requisicao.hpp"

namespace vantorell {

Campo<DownloadGratis> decodificar_download_gratis(const nlohmann::json& v) {
    LeituraRegistro r(v);
    DownloadGratis download;
    r.ler(download.url, texto_exigido(v, "url"));
    return r.concluir(std::move(download));
}

std::expected<DownloadGratis, ErroApi> pedir_download_gratis(const ClienteSite& cliente,
                                                             std::string_view produto,
                                                             std::string_view versao) {
    PedidoJson pedido;
    pedido.metodo = "POST";
    pedido.caminho = "/api/v1/updates/download";
    // The ordered type keeps members as inserted, "product" before "version", where plain `json`
    // would sort them by name.
    nlohmann::ordered_json corpo = nlohmann::ordered_json::object();
    corpo["product"] = std::string(produto);
    corpo["version"] = std::string(versao);
    pedido.corpo = std::move(corpo);
    return pedir_json<DownloadGratis>(cliente, pedido, decodificar_download_gratis);
}

} // namespace vantorell
