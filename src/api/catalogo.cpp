/*
 * Asks the site for the catalog in the current language and decodes the JSON answer into typed
 * lists of extensions and effects. Each decoder reads its members through a LeituraRegistro and
 * lets concluir decide the outcome, and the catalog decoder applies the two record decoders to its
 * lists. The one-call fetch is made of the same request and answer functions that are offered
 * separately.
 */
#include "api/catalogo.hpp"

#include "api/plataformas.hpp"
#include "api/requisicao.hpp"

namespace vantorell {

Campo<ExtensaoCatalogo> decodificar_extensao_catalogo(const nlohmann::json& v) {
    LeituraRegistro r(v);
    ExtensaoCatalogo e;
    r.ler(e.slug, texto_exigido(v, "slug"));
    r.ler(e.nome, texto_exigido(v, "nome"));
    r.ler(e.bundle, texto_exigido(v, "bundle"));
    r.ler(e.antigos, lista_de_textos(v, "antigos"));
    r.ler(e.resumo, texto_opcional(v, "resumo"));
    r.ler(e.hosts, lista_de_textos(v, "hosts"));
    r.ler(e.plataformas, lista_de_textos(v, "plataformas", plataformas_padrao()));
    r.ler(e.sem_suporte_mac, booleano(v, "semSuporteMac", false));
    return r.concluir(std::move(e));
}

Campo<EfeitoCatalogo> decodificar_efeito_catalogo(const nlohmann::json& v) {
    LeituraRegistro r(v);
    EfeitoCatalogo e;
    r.ler(e.slug, texto_exigido(v, "slug"));
    r.ler(e.nome, texto_exigido(v, "nome"));
    r.ler(e.resumo, texto_opcional(v, "resumo"));
    r.ler(e.pasta, texto_exigido(v, "pasta"));
    // The file list has to be present, while the platforms below fall back to a default.
    r.ler(e.arquivos, lista_de_textos_exigida(v, "arquivos"));
    r.ler(e.plataformas, lista_de_textos(v, "plataformas", plataformas_padrao()));
    return r.concluir(std::move(e));
}

Campo<Catalogo> decodificar_catalogo(const nlohmann::json& v) {
    LeituraRegistro r(v);
    Catalogo c;
    r.ler(c.extensoes,
          lista_de_registros<ExtensaoCatalogo>(v, "extensoes", decodificar_extensao_catalogo));
    r.ler(c.efeitos, lista_de_registros<EfeitoCatalogo>(v, "efeitos", decodificar_efeito_catalogo));
    return r.concluir(std::move(c));
}

std::string caminho_do_catalogo(Idioma idioma) {
    return "/api/app/catalogo?idioma=" + std::string(codigo_do_idioma(idioma));
}

PedidoHttp pedido_catalogo(const ClienteSite& cliente) {
    PedidoJson pedido;
    // The language is read when the request is built, so a later change does not affect a request
    // already made.
    pedido.caminho = caminho_do_catalogo(idioma_atual());
    return pedido_http(cliente, pedido);
}

std::expected<Catalogo, ErroApi> catalogo_da_resposta(ResultadoHttp resultado) {
    auto corpo = corpo_de_sucesso(std::move(resultado));
    // A failed exchange passes its error on unchanged, and only the body of a successful one
    // reaches the decoder.
    if (!corpo) {
        return std::unexpected(std::move(corpo.error()));
    }
    return decodificar_corpo<Catalogo>(*corpo, decodificar_catalogo);
}

std::expected<Catalogo, ErroApi> buscar_catalogo(const ClienteSite& cliente) {
    return catalogo_da_resposta(cliente.enviar(pedido_catalogo(cliente)));
}

} // namespace vantorell
