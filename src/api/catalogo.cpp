#include "api/catalogo.hpp"

#include "api/plataformas.hpp"
#include "api/requisicao.hpp"

namespace vantorell {

namespace {

#define VANTORELL_CAMPO(destino, leitura)                                                          \
    do {                                                                                           \
        auto lido = (leitura);                                                                     \
        if (!lido) {                                                                               \
            return std::unexpected(std::move(lido.error()));                                       \
        }                                                                                          \
        destino = std::move(*lido);                                                                \
    } while (false)

template <class T>
Campo<std::vector<T>> lista_de(const nlohmann::json& objeto, std::string_view nome,
                               Campo<T> (*decodificar)(const nlohmann::json&)) {
    const nlohmann::json* v = membro(objeto, nome);
    std::vector<T> saida;
    if (v == nullptr) {
        return saida;
    }
    if (!v->is_array()) {
        return std::unexpected(
            ErroJson{"invalid type for `" + std::string(nome) + "`, expected a sequence"});
    }
    saida.reserve(v->size());
    for (const auto& e : *v) {
        auto item = decodificar(e);
        if (!item) {
            return std::unexpected(std::move(item.error()));
        }
        saida.push_back(std::move(*item));
    }
    return saida;
}

} // namespace

Campo<ExtensaoCatalogo> decodificar_extensao_catalogo(const nlohmann::json& v) {
    if (auto o = exigir_objeto(v); !o) {
        return std::unexpected(o.error());
    }
    ExtensaoCatalogo e;
    VANTORELL_CAMPO(e.slug, texto_exigido(v, "slug"));
    VANTORELL_CAMPO(e.nome, texto_exigido(v, "nome"));
    VANTORELL_CAMPO(e.bundle, texto_exigido(v, "bundle"));
    VANTORELL_CAMPO(e.antigos, lista_de_textos(v, "antigos"));
    VANTORELL_CAMPO(e.resumo, texto_opcional(v, "resumo"));
    VANTORELL_CAMPO(e.hosts, lista_de_textos(v, "hosts"));
    VANTORELL_CAMPO(e.plataformas, lista_de_textos(v, "plataformas", plataformas_padrao()));
    VANTORELL_CAMPO(e.sem_suporte_mac, booleano(v, "semSuporteMac", false));
    return e;
}

Campo<EfeitoCatalogo> decodificar_efeito_catalogo(const nlohmann::json& v) {
    if (auto o = exigir_objeto(v); !o) {
        return std::unexpected(o.error());
    }
    EfeitoCatalogo e;
    VANTORELL_CAMPO(e.slug, texto_exigido(v, "slug"));
    VANTORELL_CAMPO(e.nome, texto_exigido(v, "nome"));
    VANTORELL_CAMPO(e.resumo, texto_opcional(v, "resumo"));
    VANTORELL_CAMPO(e.pasta, texto_exigido(v, "pasta"));
    VANTORELL_CAMPO(e.arquivos, lista_de_textos_exigida(v, "arquivos"));
    VANTORELL_CAMPO(e.plataformas, lista_de_textos(v, "plataformas", plataformas_padrao()));
    return e;
}

Campo<Catalogo> decodificar_catalogo(const nlohmann::json& v) {
    if (auto o = exigir_objeto(v); !o) {
        return std::unexpected(o.error());
    }
    Catalogo c;
    VANTORELL_CAMPO(c.extensoes,
                    lista_de<ExtensaoCatalogo>(v, "extensoes", decodificar_extensao_catalogo));
    VANTORELL_CAMPO(c.efeitos, lista_de<EfeitoCatalogo>(v, "efeitos", decodificar_efeito_catalogo));
    return c;
}

#undef VANTORELL_CAMPO

std::string caminho_do_catalogo(Idioma idioma) {
    return "/api/app/catalogo?idioma=" + std::string(codigo_do_idioma(idioma));
}

PedidoHttp pedido_catalogo(const ClienteSite& cliente) {
    PedidoJson pedido;
    pedido.caminho = caminho_do_catalogo(idioma_atual());
    return pedido_http(cliente, pedido);
}

std::expected<Catalogo, ErroApi> catalogo_da_resposta(ResultadoHttp resultado) {
    auto corpo = corpo_de_sucesso(std::move(resultado));
    if (!corpo) {
        return std::unexpected(std::move(corpo.error()));
    }
    return decodificar_corpo<Catalogo>(*corpo, decodificar_catalogo);
}

std::expected<Catalogo, ErroApi> buscar_catalogo(const ClienteSite& cliente) {
    return catalogo_da_resposta(cliente.enviar(pedido_catalogo(cliente)));
}

} // namespace vantorell
