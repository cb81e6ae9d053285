/*
 * Sends requests through the site's HTTP clients to a fake TLS site and checks both ends: the
 * result handed back to the caller and the requests the server recorded. Most tests build a
 * CenarioSite, register routes first, send with the following or the non-following client, then
 * read the recorded requests. A result carries cabeca and falha independently, and both may be set
 * when a body fails after its head, so the tests check them separately and assert presence before
 * dereferencing. The download test makes its own site, and the last two tests only inspect options
 * and need no server.
 */
#include "api/cliente_site.hpp"
#include "cenario_site.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

using teste::CenarioSite;
using teste::Entrega;
using teste::RespostaFalsa;
using namespace std::chrono_literals;

// Leaves the method at its default, which the GET routes rely on; callers change the returned
// request for anything else. Only the address comes from the client passed in, so a request built
// from one client may be sent by another client of the same site.
PedidoHttp get(const ClienteSite& cliente, std::string caminho) {
    PedidoHttp p;
    p.endereco = cliente.endereco_do_site() + caminho;
    return p;
}

TEST(ClienteSite, CabecalhosDeCadaPedido) {
    CenarioSite c;
    c.site.rota("GET", "/api/health", RespostaFalsa::json("{}"));
    const auto r = c.cliente.enviar(get(c.cliente, "/api/health"));
    ASSERT_FALSE(r.falha) << r.falha->descricao;
    ASSERT_TRUE(r.cabeca);
    EXPECT_EQ(r.cabeca->status, 200);
    EXPECT_EQ(r.corpo, "{}");
    const auto pedidos = c.site.pedidos("GET", "/api/health");
    ASSERT_EQ(pedidos.size(), 1u);
    // Compared as a whole, version included, so a change of the version the client announces has
    // to be made here too.
    EXPECT_EQ(pedidos[0].cabecalho("User-Agent"), "VantorellApp/0.1.5");
    EXPECT_EQ(pedidos[0].cabecalho("Accept"), "*/*");
    // The bare name, without a port: 443 is the default for https and is left out of the header,
    // wherever the connection really goes.
    EXPECT_EQ(pedidos[0].cabecalho("Host"), "site.test");
    EXPECT_FALSE(pedidos[0].cabecalho("Cookie"));
}

TEST(ClienteSite, PostSemCorpoNaoLevaTipoDeConteudo) {
    CenarioSite c;
    c.site.rota("POST", "/api/auth/logout", RespostaFalsa::json("", 204));
    PedidoHttp p = get(c.cliente, "/api/auth/logout");
    p.metodo = "POST";
    const auto r = c.cliente.enviar(p);
    ASSERT_TRUE(r.cabeca);
    EXPECT_EQ(r.cabeca->status, 204);
    const auto pedidos = c.site.pedidos("POST", "/api/auth/logout");
    ASSERT_EQ(pedidos.size(), 1u);
    // libcurl labels a POST with form data as application/x-www-form-urlencoded by itself, and can
    // add an Expect header for large bodies. Neither may show up on a POST that carries nothing.
    EXPECT_FALSE(pedidos[0].cabecalho("Content-Type"));
    EXPECT_FALSE(pedidos[0].cabecalho("Expect"));
    EXPECT_EQ(pedidos[0].corpo, "");
}

// Failures that leave no answer head: each is the client's own failure, never a status.
TEST(ClienteSite, FalhasSemResposta) {
    teste::PortaFechada fechada;
    CenarioSite c;
    c.site.rota("GET", "/silencio", [](const teste::PedidoRecebido&) {
        RespostaFalsa r;
        r.entrega = Entrega::silencio;
        return r;
    });
    // Same names, a CA that the clients do not trust.
    teste::SiteFalso estranho;
    // A trusted CA, the wrong name in the certificate.
    teste::SiteFalso outro_nome(teste::OpcoesSiteFalso{{"outro.test"}, c.site.autoridade()});

    struct Caso {
        const char* nome;
        Configuracao configuracao;
        // The connection and certificate cases fail before any HTTP request is sent, so their /x
        // needs no route. The two timeout cases must use /silencio, where the server accepts the
        // request and then says nothing.
        std::string caminho;
        CURLcode esperado;
        std::optional<std::chrono::milliseconds> limite_do_pedido;
    };
    std::vector<Caso> casos;
    {
        Configuracao cfg = c.configuracao;
        // The entry reads host:port:target:port, the form of libcurl's CONNECT_TO. Only the place
        // connected to changes; the URL, and with it the name the certificate is checked against,
        // stays site.test. That lets the cases below meet another server under the same name.
        cfg.conectar_a = {"site.test:443:127.0.0.1:" + std::to_string(fechada.porta())};
        casos.push_back({"porta recusada", cfg, "/x", CURLE_COULDNT_CONNECT, {}});
    }
    {
        Configuracao cfg = c.configuracao;
        cfg.conectar_a = {estranho.conectar("site.test")};
        casos.push_back({"certificado de outra CA", cfg, "/x", CURLE_PEER_FAILED_VERIFICATION, {}});
    }
    {
        Configuracao cfg = c.configuracao;
        cfg.conectar_a = {outro_nome.conectar("site.test")};
        casos.push_back({"nome errado", cfg, "/x", CURLE_PEER_FAILED_VERIFICATION, {}});
    }
    {
        Configuracao cfg = c.configuracao;
        // A short limit does no harm here: running out while still connecting gives the same error
        // code and equally no head, so a slow machine cannot change the result. The stalled body
        // test further down needs the head to arrive first and therefore allows more time.
        cfg.limite_pedido = 300ms;
        casos.push_back({"silencio do servidor", cfg, "/silencio", CURLE_OPERATION_TIMEDOUT, {}});
    }
    // The request's own limit replaces the client's (10 s here).
    casos.push_back(
        {"limite do pedido", c.configuracao, "/silencio", CURLE_OPERATION_TIMEDOUT, 300ms});

    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The redirected connection and the limits belong to the configuration a client is built
        // with, so a case cannot reuse the scenario's own client.
        const ClienteSite cliente = c.outro_cliente(caso.configuracao);
        PedidoHttp p = get(cliente, caso.caminho);
        p.limite_pedido = caso.limite_do_pedido;
        const auto r = cliente.enviar(p);
        EXPECT_FALSE(r.cabeca);
        ASSERT_TRUE(r.falha);
        // The failure code is the CURLcode kept as a plain int, hence the casts in these
        // comparisons.
        EXPECT_EQ(r.falha->codigo, static_cast<int>(caso.esperado)) << r.falha->descricao;
        EXPECT_FALSE(r.falha->descricao.empty());
    }
    // Neither the untrusted nor the misnamed server got a request through.
    EXPECT_TRUE(estranho.pedidos().empty());
    EXPECT_TRUE(outro_nome.pedidos().empty());
}

// /r/N redirects to /r/N-1 ... /r/1 to /fim.
void cadeia(teste::SiteFalso& site, int comprimento) {
    for (int i = 1; i <= comprimento; ++i) {
        // Starting at /r/N costs exactly N redirects: /r/3 goes to /r/2, /r/1 and then /fim, three
        // in all. The first link must name /fim because no /r/0 is registered.
        const std::string destino = i == 1 ? "/fim" : "/r/" + std::to_string(i - 1);
        site.rota("GET", "/r/" + std::to_string(i), RespostaFalsa::redirecionar(destino));
    }
    site.rota("GET", "/fim", RespostaFalsa::json(R"({"fim":true})"));
}

TEST(ClienteSite, DezRedirecionamentosSimOnzeNao) {
    CenarioSite c;
    cadeia(c.site, 11);
    // Ten redirects are exactly the permitted maximum, so this one still reaches /fim.
    const auto dez = c.cliente.enviar(get(c.cliente, "/r/10"));
    ASSERT_FALSE(dez.falha) << dez.falha->descricao;
    ASSERT_TRUE(dez.cabeca);
    EXPECT_EQ(dez.cabeca->status, 200);
    EXPECT_EQ(dez.corpo, R"({"fim":true})");

    // The chain of ten has already requested /fim; without clearing the record the final check for
    // an empty list would fail.
    c.site.esquecer_pedidos();
    const auto onze = c.cliente.enviar(get(c.cliente, "/r/11"));
    // From /r/11 the tenth redirect arrives at /r/1, whose answer asks for an eleventh and is
    // refused. The 302 heads received on the way are not reported as the answer.
    EXPECT_FALSE(onze.cabeca);
    ASSERT_TRUE(onze.falha);
    EXPECT_EQ(onze.falha->codigo, static_cast<int>(CURLE_TOO_MANY_REDIRECTS));
    EXPECT_TRUE(c.site.pedidos("GET", "/fim").empty());
}

TEST(ClienteSite, RedirecionamentoParaHttpRecusado) {
    CenarioSite c;
    c.site.rota("GET", "/para-http", RespostaFalsa::redirecionar("http://site.test/fim"));
    const auto r = c.cliente.enviar(get(c.cliente, "/para-http"));
    EXPECT_FALSE(r.cabeca);
    ASSERT_TRUE(r.falha);
    // A refused redirect is a failure with no head, not a 302 handed to the caller. The scheme
    // alone decides it, as the host is the site's own.
    EXPECT_EQ(r.falha->codigo, static_cast<int>(CURLE_UNSUPPORTED_PROTOCOL));
}

TEST(ClienteSite, SemRedirecionamentoDevolveO302) {
    CenarioSite c;
    c.site.rota("GET", "/api/download/plugin-a",
                RespostaFalsa::redirecionar("https://downloads.test/a.zxp"));
    c.site.rota("GET", "/api/outro", RespostaFalsa::redirecionar("/fim", 302));
    c.site.rota("GET", "/fim", RespostaFalsa::json("{}"));

    const auto r = c.sem_redirecionamento.enviar(get(c.cliente, "/api/download/plugin-a"));
    ASSERT_FALSE(r.falha) << r.falha->descricao;
    ASSERT_TRUE(r.cabeca);
    EXPECT_EQ(r.cabeca->status, 302);
    // The target is returned as the server wrote it, and downloads.test is not contacted.
    EXPECT_EQ(r.cabeca->campo("location"), "https://downloads.test/a.zxp");

    // The same kind of answer is followed by the other client.
    const auto seguido = c.cliente.enviar(get(c.cliente, "/api/outro"));
    ASSERT_TRUE(seguido.cabeca);
    EXPECT_EQ(seguido.cabeca->status, 200);
    EXPECT_EQ(c.site.pedidos("GET", "/fim").size(), 1u);
}

// Cookies stored from any answer of either client (a redirect, an error) go out on both.
TEST(ClienteSite, JarraPartilhadaEntreOsDoisClientes) {
    CenarioSite c;
    c.site.rota("GET", "/entrar",
                RespostaFalsa::redirecionar("/erro").com("Set-Cookie", "a=1; Path=/"));
    c.site.rota("GET", "/erro",
                RespostaFalsa::json("{}", 500).com("Set-Cookie", "b=2; Path=/; Secure"));
    c.site.rota("GET", "/ver", RespostaFalsa::json("{}"));
    c.site.rota("GET", "/desvio",
                RespostaFalsa::redirecionar("/ver").com("Set-Cookie", "d=4; Path=/"));

    const auto r = c.cliente.enviar(get(c.cliente, "/entrar"));
    ASSERT_TRUE(r.cabeca);
    EXPECT_EQ(r.cabeca->status, 500);
    // The redirect's cookie already went out on the hop it asked for.
    const auto erro = c.site.pedidos("GET", "/erro");
    ASSERT_EQ(erro.size(), 1u);
    EXPECT_EQ(erro[0].cookie("a"), "1");

    // Cookie d is received by the client that stops at the redirect and is later sent by the other
    // one, which shows that the jar is shared and not copied.
    const auto outro = c.sem_redirecionamento.enviar(get(c.cliente, "/desvio"));
    ASSERT_TRUE(outro.cabeca);
    EXPECT_EQ(outro.cabeca->status, 302);

    const auto v = c.cliente.enviar(get(c.cliente, "/ver"));
    ASSERT_TRUE(v.cabeca);
    const auto ver = c.site.pedidos("GET", "/ver");
    // One request only: had the non-following client gone on from /desvio, there would be two.
    ASSERT_EQ(ver.size(), 1u);
    EXPECT_EQ(ver[0].cookie("a"), "1");
    EXPECT_EQ(ver[0].cookie("b"), "2");
    EXPECT_EQ(ver[0].cookie("d"), "4");
    EXPECT_EQ(c.jarra->listar().size(), 3u);
}

TEST(ClienteSite, ParaDepoisDaCabecaQuandoPedido) {
    CenarioSite c;
    c.site.rota("GET", "/lento", [](const teste::PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::json("{}", 401);
        r.entrega = Entrega::silencio_no_corpo;
        return r;
    });
    PedidoHttp p = get(c.cliente, "/lento");
    // Returning false after seeing the head ends the transfer with the head kept, an empty body
    // and no failure. The route stalls in its body, so a client that tried to read it would run
    // into the time limit and set falha.
    p.ler_corpo = [](const CabecaHttp& cabeca) {
        return cabeca.status != 401;
    };
    const auto r = c.cliente.enviar(p);
    EXPECT_FALSE(r.falha);
    ASSERT_TRUE(r.cabeca);
    EXPECT_EQ(r.cabeca->status, 401);
    EXPECT_EQ(r.corpo, "");
}

TEST(ClienteSite, CorpoCortadoOuParadoFalhaComACabeca) {
    CenarioSite c;
    c.site.rota("GET", "/cortado", [](const teste::PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::json(R"({"extensoes":[],"efeitos":[]})");
        r.entrega = Entrega::corpo_truncado;
        return r;
    });
    c.site.rota("GET", "/parado", [](const teste::PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::json("{}");
        r.entrega = Entrega::silencio_no_corpo;
        return r;
    });
    const auto cortado = c.cliente.enviar(get(c.cliente, "/cortado"));
    ASSERT_TRUE(cortado.cabeca);
    // Status 200 together with a failure: a caller that looks only at the status would take a cut
    // body for a complete one.
    EXPECT_EQ(cortado.cabeca->status, 200);
    ASSERT_TRUE(cortado.falha);
    EXPECT_EQ(cortado.falha->codigo, static_cast<int>(CURLE_PARTIAL_FILE));

    // Long enough for a loaded machine to connect and send the head before the limit.
    Configuracao cfg = c.configuracao;
    cfg.limite_pedido = 2s;
    const auto parado = c.outro_cliente(cfg).enviar(get(c.cliente, "/parado"));
    ASSERT_TRUE(parado.cabeca);
    ASSERT_TRUE(parado.falha);
    EXPECT_EQ(parado.falha->codigo, static_cast<int>(CURLE_OPERATION_TIMEDOUT));
}

TEST(ClienteSite, ClienteDeDownloadSemJarraComLimiteDeLeitura) {
    // One server answers for both names, so the redirect from site.test to downloads.test changes
    // host without a second fake site.
    teste::SiteFalso site(teste::OpcoesSiteFalso{{"site.test", "downloads.test"}, nullptr});
    Configuracao cfg = site.configuracao();
    // Long enough for a loaded machine to connect and send the head before the limit.
    cfg.limite_leitura_download = 2s;
    cfg.limite_pedido = 100ms; // not a limit of the download client
    site.rota("GET", "/pacote.zxp", [](const teste::PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::json("PK", 200);
        r.cabecalhos.emplace_back("Set-Cookie", "rastro=1; Path=/");
        return r;
    });
    site.rota("GET", "/parado.zxp", [](const teste::PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::json("PK");
        r.entrega = Entrega::silencio_no_corpo;
        return r;
    });
    site.rota("GET", "/ida", RespostaFalsa::redirecionar("https://downloads.test/pacote.zxp"));

    const auto download = criar_cliente_de_download(cfg);
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->jarra());
    // The 100 ms set above must not reach this client; a total limit would cut off long downloads
    // that are still making progress.
    EXPECT_FALSE(download->opcoes().limite_pedido);

    PedidoHttp p;
    p.endereco = "https://site.test/ida";
    const auto primeira = download->enviar(p);
    ASSERT_FALSE(primeira.falha) << primeira.falha->descricao;
    EXPECT_EQ(primeira.corpo, "PK");
    // Sent twice because only a second request could carry a cookie kept from the first answer.
    const auto segunda = download->enviar(p);
    ASSERT_FALSE(segunda.falha);
    // The cookie of the first answer was not kept.
    for (const auto& pedido : site.pedidos("GET", "/pacote.zxp")) {
        EXPECT_FALSE(pedido.cabecalho("Cookie"));
        EXPECT_EQ(pedido.cabecalho("Host"), "downloads.test");
    }

    std::string recebido;
    p.endereco = "https://downloads.test/parado.zxp";
    p.receber = [&](std::string_view pedaco) {
        recebido += pedaco;
        return true;
    };
    const auto parado = download->enviar(p);
    ASSERT_TRUE(parado.cabeca);
    ASSERT_TRUE(parado.falha);
    // With no total limit, a body that stalls after the head has to be ended by the 2 s read
    // limit.
    EXPECT_EQ(parado.falha->codigo, static_cast<int>(CURLE_OPERATION_TIMEDOUT));
    EXPECT_EQ(recebido, "");
}

TEST(ClienteSite, CorpoAlemDoLimiteParaEFalhaComoIlegivel) {
    CenarioSite c;
    OpcoesCliente opcoes = opcoes_do_cliente(c.configuracao);
    opcoes.limite_corpo = 1000;
    const ClienteSite cliente(c.configuracao, opcoes, c.jarra);
    struct Caso {
        std::size_t tamanho;
        int status;
        bool aceito;
    };
    // The cap is inclusive: 1000 bytes pass and 1001 fail. An error status gets no exemption, and
    // the head with its status is still returned when the body is refused.
    for (const Caso caso : {Caso{1000, 200, true}, Caso{999, 200, true}, Caso{1001, 200, false},
                            Caso{5'000'000, 200, false}, Caso{1001, 500, false}}) {
        SCOPED_TRACE(caso.tamanho);
        c.site.rota("GET", "/grande",
                    RespostaFalsa::json(std::string(caso.tamanho, ' '), caso.status));
        const auto r = cliente.enviar(get(cliente, "/grande"));
        ASSERT_TRUE(r.cabeca);
        EXPECT_EQ(r.cabeca->status, caso.status);
        if (caso.aceito) {
            ASSERT_FALSE(r.falha) << r.falha->descricao;
            EXPECT_EQ(r.corpo.size(), caso.tamanho);
        } else {
            ASSERT_TRUE(r.falha);
            EXPECT_EQ(r.falha->descricao, "error decoding response body");
            // What was read before the cap is discarded, so a caller never sees the first 1000
            // bytes as if they were the body.
            EXPECT_EQ(r.corpo, "");
        }
    }
    // A receiver is given every byte: the cap only guards what is kept in memory.
    c.site.rota("GET", "/grande", RespostaFalsa::json(std::string(5000, 'x')));
    std::size_t recebidos = 0;
    PedidoHttp p = get(cliente, "/grande");
    p.receber = [&](std::string_view pedaco) {
        recebidos += pedaco.size();
        return true;
    };
    const auto r = cliente.enviar(p);
    EXPECT_FALSE(r.falha);
    EXPECT_EQ(recebidos, 5000u);
}

TEST(ClienteSite, LimitePadraoDosClientes) {
    Configuracao cfg;
    // 16 shifted left by 20 is 16,777,216 bytes, or 16 MiB.
    EXPECT_EQ(opcoes_do_cliente(cfg).limite_corpo, std::size_t{16} << 20);
    EXPECT_EQ(opcoes_sem_redirecionamento(cfg).limite_corpo, std::size_t{16} << 20);
}

TEST(ClienteSite, ConfiguracaoDosTresClientes) {
    Configuracao cfg;
    cfg.endereco_do_site = "https://site.test";
    const auto normal = opcoes_do_cliente(cfg);
    EXPECT_TRUE(normal.seguir_redirecionamentos);
    EXPECT_EQ(normal.maximo_redirecionamentos, 10);
    EXPECT_EQ(normal.limite_conexao, 15s);
    EXPECT_EQ(normal.limite_pedido, 30s);
    EXPECT_FALSE(normal.limite_leitura);
    EXPECT_EQ(normal.velocidade_minima, 0u);
    EXPECT_TRUE(normal.usar_jarra);
    const auto sem = opcoes_sem_redirecionamento(cfg);
    EXPECT_FALSE(sem.seguir_redirecionamentos);
    EXPECT_EQ(sem.limite_pedido, 30s);
    const auto download = opcoes_de_download(cfg);
    EXPECT_TRUE(download.seguir_redirecionamentos);
    EXPECT_EQ(download.maximo_redirecionamentos, 10);
    EXPECT_EQ(download.limite_conexao, 15s);
    // Downloads trade the 30 s total limit for a 60 s read limit, so a large file may take as long
    // as it needs while a stalled one still ends.
    EXPECT_FALSE(download.limite_pedido);
    EXPECT_EQ(download.limite_leitura, 60s);
    EXPECT_EQ(download.velocidade_minima, 1024u);
    EXPECT_FALSE(download.usar_jarra);

    auto jarra = std::make_shared<JarraCookies>();
    const auto cliente = criar_cliente(cfg, jarra);
    ASSERT_TRUE(cliente);
    EXPECT_EQ(cliente->endereco_do_site(), "https://site.test");
    // Compares the pointers: the client must hold the very jar it was given, since a copy would
    // stop cookies from passing between clients.
    EXPECT_EQ(cliente->jarra(), jarra);
}

} // namespace
} // namespace vantorell
