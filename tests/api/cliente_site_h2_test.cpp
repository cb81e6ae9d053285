// Concurrent requests over shared connections: HTTP/2 against node's own server, HTTP/1.1
// against the fake site, and servers that refuse, cut or limit the shared connection.
#include "api/atualizacao.hpp"
#include "api/cliente_site.hpp"
#include "api/versao_assinada.hpp"
#include "apoio/processo_filho.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "apoio/site_h2.hpp"
#include "cenario_site.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace vantorell {
namespace {

using teste::RespostaFalsa;
using teste::SiteH2;

constexpr std::int64_t kAgora = 1'760'000'000'000;

std::string slug_de(int i) {
    return "item-" + std::to_string(i);
}

RespostaFalsa assinada(const std::string& slug) {
    return teste::versao_assinada(teste::claims_de_teste(slug, "2.0.0", kAgora - 1000));
}

std::vector<ItemParaAtualizacao> itens(int n) {
    std::vector<ItemParaAtualizacao> saida;
    for (int i = 0; i < n; ++i) {
        ItemParaAtualizacao item;
        item.slug = slug_de(i);
        item.plataformas = {"mac"};
        saida.push_back(std::move(item));
    }
    return saida;
}

// Every item's lookup answered with its own signed version, on its own target.
void rotas_das_consultas(SiteH2& site, const ClienteSite& cliente, int n) {
    for (int i = 0; i < n; ++i) {
        const PedidoHttp p =
            pedido_versao_assinada(cliente, slug_de(i), std::nullopt, std::nullopt);
        site.rota("GET", p.endereco.substr(cliente.endereco_do_site().size()),
                  assinada(slug_de(i)));
    }
}

struct ClientesH2 {
    explicit ClientesH2(teste::OpcoesSiteH2 opcoes = {})
        : site(std::move(opcoes)), configuracao(teste::configuracao_com_chave(site)),
          jarra(std::make_shared<JarraCookies>()),
          cliente(configuracao, opcoes_do_cliente(configuracao), jarra),
          sem_redirecionamento(configuracao, opcoes_sem_redirecionamento(configuracao), jarra) {}
    SiteH2 site;
    Configuracao configuracao;
    std::shared_ptr<JarraCookies> jarra;
    ClienteSite cliente;
    ClienteSite sem_redirecionamento;
};

// Each lookup ended on its own: a verified version, or a notice that is not the time limit
// (a transfer left waiting for a shared connection would end only there).
void cada_uma_terminou(const std::vector<AtualizacaoDoItem>& estados, std::size_t n) {
    ASSERT_EQ(estados.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& e = estados[i];
        if (e.aviso) {
            EXPECT_FALSE(e.ultima) << i;
            EXPECT_EQ(e.aviso->find("Timeout was reached"), std::string::npos) << i << *e.aviso;
        } else {
            EXPECT_EQ(e.ultima, "2.0.0") << i;
        }
    }
}

// The HTTP/2 test server runs on node.
class ConexoesH2 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!teste::node_no_path()) {
            GTEST_SKIP() << "node is not on PATH; the HTTP/2 test server runs on it";
        }
    }
};

TEST_F(ConexoesH2, QuarentaConsultasNumaConexao) {
    ClientesH2 c;
    rotas_das_consultas(c.site, c.cliente, 40);
    const RelogioFixo relogio(kAgora);
    const auto lista = itens(40);
    for (int vez = 0; vez < 2; ++vez) {
        const auto estados = preencher_atualizacoes(lista, c.cliente, c.configuracao, relogio);
        ASSERT_EQ(estados.size(), 40u);
        for (const auto& e : estados) {
            EXPECT_EQ(e.ultima, "2.0.0");
            EXPECT_FALSE(e.aviso);
        }
    }
    // The second list went over the connection the first one left open.
    const auto contagem = c.site.contagem();
    EXPECT_EQ(contagem.pedidos, 80u);
    EXPECT_EQ(contagem.conexoes, 1u);
    EXPECT_EQ(contagem.conexoes_dos_pedidos, 1u);
}

TEST_F(ConexoesH2, CookiesDaJarra) {
    ClientesH2 c;
    c.site.rota("POST", "/entrar",
                RespostaFalsa::json("{}").com("Set-Cookie", "sessao=um; Path=/; Secure"));
    c.site.rota("GET", "/conta", RespostaFalsa::json("{}"));
    PedidoHttp entrar;
    entrar.metodo = "POST";
    entrar.endereco = c.cliente.endereco_do_site() + "/entrar";
    ASSERT_FALSE(c.cliente.enviar(entrar).falha);
    const auto cookies = c.jarra->listar();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].nome, "sessao");
    EXPECT_EQ(cookies[0].valor, "um");
    // The next request, on the same connection, sends it.
    PedidoHttp conta;
    conta.endereco = c.cliente.endereco_do_site() + "/conta";
    ASSERT_FALSE(c.cliente.enviar(conta).falha);
    const auto contagem = c.site.contagem();
    EXPECT_EQ(contagem.ultimo_cookie, "sessao=um");
    EXPECT_EQ(contagem.conexoes, 1u);
}

// The second site client makes its own connection, resuming the first one's TLS session.
TEST_F(ConexoesH2, SessaoTlsRetomadaEntreOsClientes) {
    ClientesH2 c;
    c.site.rota("GET", "/api/health", RespostaFalsa::json("{}"));
    PedidoHttp p;
    p.endereco = c.cliente.endereco_do_site() + "/api/health";
    const auto primeira = c.cliente.enviar(p);
    ASSERT_FALSE(primeira.falha) << primeira.falha->descricao;
    const auto segunda = c.sem_redirecionamento.enviar(p);
    ASSERT_FALSE(segunda.falha) << segunda.falha->descricao;
    const auto contagem = c.site.contagem();
    EXPECT_EQ(contagem.conexoes, 2u);
    EXPECT_EQ(contagem.retomadas, 1u);
}

// Servers that cut or close the shared connection mid-list, or allow few streams on it.
TEST_F(ConexoesH2, ConexaoCortadaOuPoucosFluxos) {
    struct Caso {
        const char* nome;
        std::optional<unsigned> fechar_apos;
        std::optional<unsigned> maximo_de_fluxos;
        std::optional<unsigned> goaway_apos;
        // The streams a GOAWAY refused go again on a new connection (also a request begun
        // on the connection after its GOAWAY came), and those past a stream limit go on
        // further connections; a cut one loses what it carried.
        bool todas_com_versao;
    };
    const std::vector<Caso> casos = {
        {"cortada no vigesimo pedido", 20, std::nullopt, std::nullopt, false},
        {"GOAWAY no primeiro pedido", std::nullopt, std::nullopt, 1, true},
        {"GOAWAY no vigesimo pedido", std::nullopt, std::nullopt, 20, true},
        {"quatro fluxos por conexao", std::nullopt, 4, std::nullopt, true},
        {"um fluxo por conexao", std::nullopt, 1, std::nullopt, true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        teste::OpcoesSiteH2 opcoes;
        opcoes.fechar_apos = caso.fechar_apos;
        opcoes.maximo_de_fluxos = caso.maximo_de_fluxos;
        opcoes.goaway_apos = caso.goaway_apos;
        ClientesH2 c(opcoes);
        rotas_das_consultas(c.site, c.cliente, 40);
        const RelogioFixo relogio(kAgora);
        const auto estados = preencher_atualizacoes(itens(40), c.cliente, c.configuracao, relogio);
        cada_uma_terminou(estados, 40);
        if (caso.todas_com_versao) {
            for (std::size_t i = 0; i < estados.size(); ++i) {
                EXPECT_EQ(estados[i].ultima, "2.0.0") << i << ": " << estados[i].aviso.value_or("");
            }
        }
    }
}

// Every core kept busy while it lives, so that the client's loop and the server's answers
// interleave as on a loaded machine.
class MaquinaOcupada {
public:
    MaquinaOcupada() {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
            threads_.emplace_back([this] {
                while (!parar_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~MaquinaOcupada() {
        parar_ = true;
        for (auto& t : threads_) {
            t.join();
        }
    }
    MaquinaOcupada(const MaquinaOcupada&) = delete;
    MaquinaOcupada& operator=(const MaquinaOcupada&) = delete;

private:
    std::atomic<bool> parar_{false};
    std::vector<std::thread> threads_;
};

// A server that ends every connection with GOAWAY after 10 streams, several lists in a row on
// one client: each lookup gets its version, also those that met a connection the server had
// ended while it sat in the pool, and the lookups a GOAWAY turned away move on together.
TEST_F(ConexoesH2, ListasSeguidasComGoawayACadaDezFluxos) {
    teste::OpcoesSiteH2 opcoes;
    opcoes.goaway_cada = 10;
    ClientesH2 c(opcoes);
    constexpr int kItens = 200;
    rotas_das_consultas(c.site, c.cliente, kItens);
    const RelogioFixo relogio(kAgora);
    const auto lista = itens(kItens);
    // As a list asks for the account before its lookups, on the same client.
    c.site.rota("GET", "/api/account/overview", RespostaFalsa::json("{}"));
    PedidoHttp conta;
    conta.endereco = c.cliente.endereco_do_site() + "/api/account/overview";
    ASSERT_FALSE(c.cliente.enviar(conta).falha);
    const MaquinaOcupada ocupada;
    for (int vez = 0; vez < 3; ++vez) {
        SCOPED_TRACE(vez);
        c.site.esquecer();
        const auto estados = preencher_atualizacoes(lista, c.cliente, c.configuracao, relogio);
        ASSERT_EQ(estados.size(), static_cast<std::size_t>(kItens));
        for (std::size_t i = 0; i < estados.size(); ++i) {
            EXPECT_EQ(estados[i].ultima, "2.0.0") << i << ": " << estados[i].aviso.value_or("");
        }
        // 10 streams a connection: 20 connections would do; one a lookup would be 200.
        EXPECT_LE(c.site.contagem().conexoes, 3u * kItens / 10);
    }
}

// The product's own resend: a GET or HEAD whose connection was cut before one byte of its
// answer came goes once more, and only once, however often the server cuts it; a POST, or a
// GET that got part of its answer, is never sent again.
TEST_F(ConexoesH2, ReenvioSoSemBytesUmaVezESoGetOuHead) {
    struct Caso {
        const char* metodo;
        teste::SiteH2::Corte corte;
        unsigned recebidos;
    };
    const std::vector<Caso> casos = {
        {"GET", teste::SiteH2::Corte::antes_da_resposta, 2},
        {"HEAD", teste::SiteH2::Corte::antes_da_resposta, 2},
        {"POST", teste::SiteH2::Corte::antes_da_resposta, 1},
        {"GET", teste::SiteH2::Corte::no_meio_do_corpo, 1},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.metodo) +
                     (caso.corte == teste::SiteH2::Corte::antes_da_resposta ? " antes" : " corpo"));
        ClientesH2 c;
        c.site.rota_cortada(
            caso.metodo, "/api/v1/updates", caso.corte,
            RespostaFalsa::json(R"({"latest":"1.0.0","x":")" + std::string(2000, 'x') + R"("})"));
        // In a child, so that a resend without end fails at the time limit.
        const auto filho = teste::em_processo_filho(
            [&] {
                PedidoHttp p;
                p.metodo = caso.metodo;
                p.endereco = c.cliente.endereco_do_site() + "/api/v1/updates";
                const auto r = c.cliente.enviar(p);
                return r.falha ? std::string("falha") : std::string("sem falha");
            },
            std::chrono::seconds(8));
        ASSERT_TRUE(filho.no_prazo);
        EXPECT_EQ(filho.relato, "falha");
        EXPECT_EQ(c.site.contagem().pedidos, caso.recebidos);
    }
}

// 300 lookups under the 256 open files a Mac gives an application, against a keep-alive
// HTTP/1.1 site and against an HTTP/2 site that allows 4 streams a connection: the client
// holds few enough connections at once that every lookup gets its version.
TEST(LimiteDeDescritores, TrezentasConsultasEm256Descritores) {
    constexpr int kItens = 300;
    auto consultar = [](const ClienteSite& cliente, const Configuracao& configuracao) {
        return [&cliente, &configuracao] {
            const rlimit limite{256, 256};
            if (::setrlimit(RLIMIT_NOFILE, &limite) != 0) {
                return std::string("setrlimit");
            }
            const RelogioFixo relogio(kAgora);
            const auto estados =
                preencher_atualizacoes(itens(kItens), cliente, configuracao, relogio);
            int erradas = 0;
            std::string primeira;
            for (const auto& e : estados) {
                if (e.ultima != "2.0.0") {
                    if (erradas++ == 0) {
                        primeira = e.aviso.value_or("");
                    }
                }
            }
            return std::to_string(erradas) + " " + primeira;
        };
    };
    if (!teste::node_no_path()) {
        GTEST_SKIP() << "node is not on PATH";
    }
    // Both sites are other processes: a child forked beside a test's own server threads may
    // find a lock of theirs held for ever.
    {
        SCOPED_TRACE("HTTP/1.1");
        teste::OpcoesSiteH2 opcoes;
        opcoes.so_http1 = true;
        ClientesH2 c(opcoes);
        for (int i = 0; i < kItens; ++i) {
            const PedidoHttp p =
                pedido_versao_assinada(c.cliente, slug_de(i), std::nullopt, std::nullopt);
            c.site.rota("GET", p.endereco.substr(c.cliente.endereco_do_site().size()),
                        assinada(slug_de(i)), std::chrono::milliseconds(20));
        }
        const auto filho = teste::em_processo_filho(consultar(c.cliente, c.configuracao),
                                                    std::chrono::seconds(30));
        ASSERT_TRUE(filho.no_prazo);
        EXPECT_EQ(filho.relato, "0 ");
    }
    {
        SCOPED_TRACE("HTTP/2, 4 streams");
        teste::OpcoesSiteH2 opcoes;
        opcoes.maximo_de_fluxos = 4;
        ClientesH2 c(opcoes);
        rotas_das_consultas(c.site, c.cliente, kItens);
        const auto filho = teste::em_processo_filho(consultar(c.cliente, c.configuracao),
                                                    std::chrono::seconds(30));
        ASSERT_TRUE(filho.no_prazo);
        EXPECT_EQ(filho.relato, "0 ");
    }
}

// A server without HTTP/2: the transfers waiting for the first connection then open their
// own, and a kept-alive connection carries the next request.
TEST(ConexoesPartilhadas, Http11ContinuaComoAntes) {
    teste::OpcoesSiteFalso opcoes;
    opcoes.threads = 64;
    opcoes.manter_conexoes = true;
    teste::CenarioSite c(opcoes);
    const Configuracao configuracao = teste::configuracao_com_chave(c.site);
    c.site.rota("GET", "/api/v1/updates", [](const teste::PedidoRecebido& p) {
        const auto inicio = p.consulta.find("product=") + 8;
        return assinada(p.consulta.substr(inicio, p.consulta.find('&', inicio) - inicio));
    });
    const RelogioFixo relogio(kAgora);
    const auto estados = preencher_atualizacoes(itens(40), c.cliente, configuracao, relogio);
    ASSERT_EQ(estados.size(), 40u);
    for (const auto& e : estados) {
        EXPECT_EQ(e.ultima, "2.0.0");
        EXPECT_FALSE(e.aviso);
    }

    c.site.esquecer_pedidos();
    c.site.rota("GET", "/api/health", RespostaFalsa::json("{}"));
    PedidoHttp p;
    p.endereco = c.cliente.endereco_do_site() + "/api/health";
    ASSERT_FALSE(c.cliente.enviar(p).falha);
    ASSERT_FALSE(c.cliente.enviar(p).falha);
    const auto pedidos = c.site.pedidos("GET", "/api/health");
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].porta_do_cliente, pedidos[1].porta_do_cliente);
}

} // namespace
} // namespace vantorell
