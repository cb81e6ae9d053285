// listar against sites whose version lookups each take 100 ms on the site's side: the whole
// list, with 40 and with 200 items, against one lookup alone, in the same run, over HTTP/2
// with TLS (node's own server) and over HTTP/1.1 (the fake site). Each series starts on fresh
// clients, so its first run also pays for its connections; the figures are medians. Also
// times the folder scan of 200 copies. The last line is
//   listar ratio=R uma_consulta_ms=A h2_itens40_ms=B h2_itens200_ms=C
//          http1_uma_consulta_ms=D http1_itens40_ms=E http1_itens200_ms=F
//          conexoes_h2=N ratio_http1=S goaway_itens200_ms=G goaway_conexoes=M
// with R = C/A, N the TLS connections the HTTP/2 site accepted during the 200-item series,
// S the larger of E/D and F/D, and G and M the 200-item series against an HTTP/2 site that
// ends every connection with GOAWAY after 10 streams (its median, and the connections it
// accepted per list).

#include "api/versao_assinada.hpp"
#include "apoio/cenario_cep.hpp"
#include "apoio/site_falso.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "apoio/site_h2.hpp"
#include "lib/estado_teste.hpp"
#include "local/copia_local.hpp"
#include "local/listar.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace vantorell;
using namespace std::chrono_literals;
using Cronometro = std::chrono::steady_clock;

constexpr std::int64_t kAgora = 1'760'000'000'000;
constexpr auto kEsperaDoSite = 100ms;
constexpr int kRepeticoes = 5;
constexpr int kItens = 200;

double ms(Cronometro::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Serie {
    double mediana = 0;
    double primeira = 0; // on fresh clients: connections made inside it
};

template <class F> Serie medir(F&& uma_vez) {
    std::vector<double> tempos;
    for (int i = 0; i < kRepeticoes; ++i) {
        const auto inicio = Cronometro::now();
        uma_vez();
        tempos.push_back(ms(Cronometro::now() - inicio));
    }
    Serie s;
    s.primeira = tempos.front();
    std::ranges::sort(tempos);
    s.mediana = tempos[tempos.size() / 2];
    return s;
}

std::string slug_de(int i) {
    return "item-" + std::to_string(i);
}

// Skips the 8 characters of "product=" and cuts at the next '&'. When none follows, find returns
// npos and substr takes the rest, so "product=item-7&x=1" and "product=item-7" both give "item-7".
std::string produto_da_consulta(std::string_view consulta) {
    const auto inicio = consulta.find("product=");
    if (inicio == std::string_view::npos) {
        return {};
    }
    auto resto = consulta.substr(inicio + 8);
    return std::string(resto.substr(0, resto.find('&')));
}

std::string catalogo(int itens) {
    std::string s = R"({"extensoes":[)";
    for (int i = 0; i < itens; ++i) {
        s += (i ? "," : "");
        s += R"({"slug":")" + slug_de(i) + R"(","nome":"Item )" + std::to_string(i) +
             R"(","bundle":"com.vantorell.item)" + std::to_string(i) +
             R"(","plataformas":["mac"]})";
    }
    return s + R"(],"efeitos":[]})";
}

const std::string kConta = R"({"email":"a@b.test"})";

// One protocol's figures.
struct Medidas {
    Serie uma;
    std::map<int, Serie> por_itens;
};

// The three series against one site. `catalogo_de` routes the catalog of that many items;
// `antes_da_serie` runs before each series of that many items (0: the single lookup).
Medidas medir_site(const char* nome, const Configuracao& configuracao, teste::CenarioCep& cep,
                   const std::function<void(int)>& catalogo_de,
                   const std::function<void(int)>& antes_da_serie) {
    const RelogioFixo relogio(kAgora);
    int numero = 0;
    auto estado_novo = [&] {
        return teste::criar_estado_de_teste(configuracao,
                                            cep.home() / ("sessao-" + std::to_string(++numero)));
    };
    Medidas m;
    {
        auto estado = estado_novo();
        antes_da_serie(0);
        m.uma = medir([&] {
            const auto r = buscar_versao_assinada(estado.estado->cliente, slug_de(0), std::nullopt,
                                                  std::nullopt);
            if (!r) {
                std::fprintf(stderr, "%s: lookup failed: %s\n", nome, r.error().mensagem.c_str());
                std::exit(1);
            }
        });
        std::printf("%s uma consulta ms=%.1f primeira_ms=%.1f\n", nome, m.uma.mediana,
                    m.uma.primeira);
    }
    for (const int itens : {40, kItens}) {
        catalogo_de(itens);
        auto estado = estado_novo();
        antes_da_serie(itens);
        m.por_itens[itens] = medir([&] {
            const auto lista = listar(*estado.estado, configuracao, {}, relogio);
            if (!lista || lista->itens.size() != static_cast<std::size_t>(itens) ||
                std::ranges::any_of(
                    lista->itens, [](const ItemLista& i) { return i.estado.aviso.has_value(); })) {
                std::fprintf(stderr, "%s: listar with %d items failed\n", nome, itens);
                std::exit(1);
            }
        });
        std::printf("%s listar itens=%d ms=%.1f primeira_ms=%.1f\n", nome, itens,
                    m.por_itens[itens].mediana, m.por_itens[itens].primeira);
    }
    return m;
}

} // namespace

int main() {
    if (!teste::node_no_path()) {
        std::fprintf(stderr, "node is not on PATH; the HTTP/2 site runs on it\n");
        return 1;
    }
    teste::CenarioCep cep;

    // Signed once, before anything is timed.
    std::map<std::string, teste::RespostaFalsa> respostas;
    for (int i = 0; i < kItens; ++i) {
        respostas[slug_de(i)] =
            teste::versao_assinada(teste::claims_de_teste(slug_de(i), "2.0.0", kAgora - 1000));
    }

    // The folder scan: 200 copies with manifests and signatures.
    for (int i = 0; i < 200; ++i) {
        const std::string bundle = "com.vantorell.copia" + std::to_string(i);
        cep.copia(cep.usuario(), bundle, teste::manifesto_cep(bundle, "Copia", "1.0.0"), true);
    }
    std::size_t achadas = 0;
    const Serie varredura = medir([&] { achadas = listar_copias_nos_escopos(cep.raiz()).size(); });
    std::printf("varredura copias=%zu ms=%.2f\n", achadas, varredura.mediana);
    std::filesystem::remove_all(cep.usuario());

    // HTTP/2: every lookup routed on its own target, answered after the same wait.
    teste::SiteH2 site_h2;
    Configuracao configuracao_h2 = teste::configuracao_com_chave(site_h2);
    configuracao_h2.raiz_sistema = cep.raiz();
    {
        auto estado = teste::criar_estado_de_teste(configuracao_h2, cep.home() / "sessao-rotas");
        const ClienteSite& cliente = estado.estado->cliente;
        for (int i = 0; i < kItens; ++i) {
            const PedidoHttp p =
                pedido_versao_assinada(cliente, slug_de(i), std::nullopt, std::nullopt);
            site_h2.rota("GET", p.endereco.substr(cliente.endereco_do_site().size()),
                         respostas[slug_de(i)], kEsperaDoSite);
        }
    }
    site_h2.rota("GET", "/api/account/overview", teste::RespostaFalsa::json(kConta));
    unsigned conexoes_h2 = 0;
    const Medidas h2 = medir_site(
        "h2", configuracao_h2, cep,
        [&](int itens) {
            site_h2.rota("GET", "/api/app/catalogo", teste::RespostaFalsa::json(catalogo(itens)));
        },
        [&](int itens) {
            if (itens == kItens) {
                site_h2.esquecer();
            }
        });
    conexoes_h2 = site_h2.contagem().conexoes;
    std::printf("h2 listar itens=%d conexoes=%u\n", kItens, conexoes_h2);

    // HTTP/2 with a server that ends each connection with GOAWAY after 10 streams.
    teste::OpcoesSiteH2 opcoes_goaway;
    opcoes_goaway.goaway_cada = 10;
    teste::SiteH2 site_goaway(opcoes_goaway);
    Configuracao configuracao_goaway = teste::configuracao_com_chave(site_goaway);
    configuracao_goaway.raiz_sistema = cep.raiz();
    {
        auto estado =
            teste::criar_estado_de_teste(configuracao_goaway, cep.home() / "sessao-goaway");
        const ClienteSite& cliente = estado.estado->cliente;
        for (int i = 0; i < kItens; ++i) {
            const PedidoHttp p =
                pedido_versao_assinada(cliente, slug_de(i), std::nullopt, std::nullopt);
            site_goaway.rota("GET", p.endereco.substr(cliente.endereco_do_site().size()),
                             respostas[slug_de(i)], kEsperaDoSite);
        }
    }
    site_goaway.rota("GET", "/api/account/overview", teste::RespostaFalsa::json(kConta));
    site_goaway.rota("GET", "/api/app/catalogo", teste::RespostaFalsa::json(catalogo(kItens)));
    Serie goaway;
    unsigned conexoes_goaway = 0;
    {
        const RelogioFixo relogio(kAgora);
        auto estado =
            teste::criar_estado_de_teste(configuracao_goaway, cep.home() / "sessao-goaway-lista");
        site_goaway.esquecer();
        goaway = medir([&] {
            const auto lista = listar(*estado.estado, configuracao_goaway, {}, relogio);
            if (!lista || lista->itens.size() != static_cast<std::size_t>(kItens) ||
                std::ranges::any_of(
                    lista->itens, [](const ItemLista& i) { return i.estado.aviso.has_value(); })) {
                std::fprintf(stderr, "goaway: listar with %d items failed\n", kItens);
                std::exit(1);
            }
        });
        conexoes_goaway = site_goaway.contagem().conexoes / kRepeticoes;
        std::printf("goaway listar itens=%d ms=%.1f primeira_ms=%.1f conexoes=%u\n", kItens,
                    goaway.mediana, goaway.primeira, conexoes_goaway);
    }

    // HTTP/1.1: the fake site, one request per connection, enough server threads that the
    // site itself never queues a lookup.
    teste::OpcoesSiteFalso opcoes;
    opcoes.threads = 256;
    teste::SiteFalso site(opcoes);
    Configuracao configuracao = teste::configuracao_com_chave(site);
    configuracao.raiz_sistema = cep.raiz();
    // When each lookup reached the site: how far apart the first and last of one list were.
    std::mutex trava;
    std::vector<Cronometro::time_point> chegadas;
    site.rota("GET", "/api/v1/updates", [&](const teste::PedidoRecebido& p) {
        {
            const std::lock_guard guarda(trava);
            chegadas.push_back(Cronometro::now());
        }
        std::this_thread::sleep_for(kEsperaDoSite);
        const auto it = respostas.find(produto_da_consulta(p.consulta));
        return it != respostas.end() ? it->second : teste::RespostaFalsa::json("{}", 404);
    });
    site.rota("GET", "/api/account/overview", teste::RespostaFalsa::json(kConta));
    const Medidas http1 = medir_site(
        "http1", configuracao, cep,
        [&](int itens) {
            site.rota("GET", "/api/app/catalogo", teste::RespostaFalsa::json(catalogo(itens)));
        },
        [](int) {});
    {
        const std::lock_guard guarda(trava);
        const auto ultima = chegadas.back();
        std::printf("http1 listar itens=%d chegadas_espalhadas_ms=%.1f\n", kItens,
                    ms(ultima - chegadas[chegadas.size() - static_cast<std::size_t>(kItens)]));
    }

    const double razao = h2.por_itens.at(kItens).mediana / h2.uma.mediana;
    const double razao_http1 =
        std::max(http1.por_itens.at(40).mediana, http1.por_itens.at(kItens).mediana) /
        http1.uma.mediana;
    std::printf("listar ratio=%.2f uma_consulta_ms=%.1f h2_itens40_ms=%.1f h2_itens200_ms=%.1f "
                "http1_uma_consulta_ms=%.1f http1_itens40_ms=%.1f http1_itens200_ms=%.1f "
                "conexoes_h2=%u ratio_http1=%.2f goaway_itens200_ms=%.1f goaway_conexoes=%u\n",
                razao, h2.uma.mediana, h2.por_itens.at(40).mediana, h2.por_itens.at(kItens).mediana,
                http1.uma.mediana, http1.por_itens.at(40).mediana,
                http1.por_itens.at(kItens).mediana, conexoes_h2, razao_http1, goaway.mediana,
                conexoes_goaway);
    return 0;
}
