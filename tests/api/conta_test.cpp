/*
 * Exercises decoding of the account record and the two calls that fetch an account and a free
 * download link. The decoding cases run plain text through the strict JSON reader and then the
 * account decoder, without a site. The request cases set a route on the fake site, call the client
 * function and check the result, and some also check what the site recorded of the request. A
 * route set again for the same method and path replaces the earlier one, so one test can step
 * through several answers.
 */
#include "api/conta.hpp"
#include "api/download_gratis.hpp"
#include "cenario_site.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

using teste::CenarioSite;
using teste::Entrega;
using teste::RespostaFalsa;

// Passes on the reader's error unchanged, so broken JSON and a member of the wrong type reach a
// case as the same kind of failure.
Campo<Conta> decodificar(std::string_view texto) {
    const auto valor = ler_json_estrito(texto);
    if (!valor) {
        return std::unexpected(valor.error());
    }
    return decodificar_conta(*valor);
}

TEST(Conta, Decodificar) {
    // An empty object is a valid account: the email is absent, the channels are empty, and a
    // lookup gives nothing instead of failing.
    const auto vazia = decodificar("{}");
    ASSERT_TRUE(vazia);
    EXPECT_FALSE(vazia->email);
    EXPECT_TRUE(vazia->canais.empty());
    EXPECT_FALSE(canal_do_produto(*vazia, "trimline"));

    // A null channel decodes, but a lookup then gives the same empty result as for a product that
    // is not listed: quillmoss and outro look alike to the caller.
    const auto cheia = decodificar(
        R"({"email":"ana@exemplo.test","nome":"Ana","canais":{"trimline":"beta","quillmoss":null,"x":"stable"}})");
    ASSERT_TRUE(cheia) << cheia.error().descricao;
    EXPECT_EQ(cheia->email, "ana@exemplo.test");
    EXPECT_EQ(canal_do_produto(*cheia, "trimline"), "beta");
    EXPECT_EQ(canal_do_produto(*cheia, "x"), "stable");
    EXPECT_FALSE(canal_do_produto(*cheia, "quillmoss"));
    EXPECT_FALSE(canal_do_produto(*cheia, "outro"));

    // Null is allowed for the email and for a single channel, but not for canais as a whole. A
    // repeated key is refused at either level instead of letting the last one win.
    EXPECT_TRUE(decodificar(R"({"email":null})"));
    for (const char* ruim :
         {R"({"email":5})", R"({"canais":null})", R"({"canais":["beta"]})", R"({"canais":{"a":1}})",
          R"({"canais":{"a":"beta","a":"stable"}})", R"({"email":"a","email":"b"})", R"([])"}) {
        SCOPED_TRACE(ruim);
        EXPECT_FALSE(decodificar(ruim));
    }
}

// Nobody signed in: none, whatever the 401 carries, without reading its body.
TEST(Conta, Buscar401ENinguem) {
    const struct {
        const char* nome;
        std::string corpo;
        Entrega entrega;
    } casos[] = {
        {"vazio", "", Entrega::normal},
        {"html", "<html>entre</html>", Entrega::normal},
        {"uma conta", R"({"email":"ana@exemplo.test"})", Entrega::normal},
        {"ErroSite", R"({"error":"Não autenticado.","code":"unauthorized"})", Entrega::normal},
        {"corpo que nunca chega", "{}", Entrega::silencio_no_corpo},
    };
    CenarioSite c;
    Configuracao curto = c.configuracao;
    // Keeps the stalled case short: code that waited for that body would run into this limit and
    // return an error, which the ASSERT on conta would catch.
    curto.limite_pedido = std::chrono::milliseconds(500);
    const ClienteSite cliente = c.outro_cliente(curto);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The handler holds caso by reference, so it belongs to this round; the next round puts
        // its own route in place.
        c.site.rota("GET", "/api/account/overview", [&caso](const teste::PedidoRecebido&) {
            RespostaFalsa r = RespostaFalsa::json(caso.corpo, 401);
            r.entrega = caso.entrega;
            return r;
        });
        const auto conta = buscar_conta(cliente);
        // Two levels are checked: the outer result has a value because a 401 is not an error here,
        // and the inner one is empty because there is no account.
        ASSERT_TRUE(conta) << conta.error().mensagem;
        EXPECT_FALSE(*conta);
    }
}

TEST(Conta, BuscarComSessao) {
    CenarioSite c;
    CookieGuardado sessao;
    sessao.nome = "sessao";
    sessao.valor = "s1";
    sessao.caminho = "/";
    sessao.dominio = "site.test";
    sessao.seguro = true;
    // The return value counts refused cookies, so 0 confirms that the session is in the jar before
    // the request depends on it.
    ASSERT_EQ(c.jarra->substituir({sessao}), 0u);
    c.site.rota(
        "GET", "/api/account/overview",
        RespostaFalsa::json(R"({"email":"ana@exemplo.test","canais":{"trimline":"beta"}})"));
    const auto conta = buscar_conta(c.cliente);
    ASSERT_TRUE(conta) << conta.error().mensagem;
    ASSERT_TRUE(*conta);
    EXPECT_EQ((*conta)->email, "ana@exemplo.test");
    EXPECT_EQ(canal_do_produto(**conta, "trimline"), "beta");
    const auto pedidos = c.site.pedidos("GET", "/api/account/overview");
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].cookie("sessao"), "s1");
    EXPECT_EQ(pedidos[0].consulta, "");

    // Unlike a 401, a 403 is an error, and the site's own text and code reach the caller.
    c.site.rota("GET", "/api/account/overview",
                RespostaFalsa::json(R"({"error":"Conta bloqueada.","code":"blocked"})", 403));
    const auto proibida = buscar_conta(c.cliente);
    ASSERT_FALSE(proibida);
    EXPECT_EQ(proibida.error().status, 403);
    EXPECT_EQ(proibida.error().codigo, "blocked");
    EXPECT_EQ(proibida.error().mensagem, "Conta bloqueada.");

    c.site.rota("GET", "/api/account/overview", RespostaFalsa::json(R"({"email":1})"));
    const auto ruim = buscar_conta(c.cliente);
    ASSERT_FALSE(ruim);
    // A successful answer with an unreadable body counts as a network error: the status is 0, not
    // the 200 that the site sent.
    EXPECT_EQ(ruim.error().mensagem, "Sem conexão com o site (error decoding response body).");
    EXPECT_EQ(ruim.error().status, 0);
}

TEST(DownloadGratis, PedirEDecodificar) {
    CenarioSite c;
    c.site.rota("POST", "/api/v1/updates/download",
                RespostaFalsa::json(R"({"url":"https://longe.example/brilho.zip","extra":1})"));
    const auto d = pedir_download_gratis(c.cliente, "brilho", "1.2.3");
    ASSERT_TRUE(d) << d.error().mensagem;
    // Any host decodes here; the download checks it.
    EXPECT_EQ(d->url, "https://longe.example/brilho.zip");
    const auto pedidos = c.site.pedidos("POST", "/api/v1/updates/download");
    ASSERT_EQ(pedidos.size(), 1u);
    // Compared as text, so the member order and the compact form are fixed along with the values.
    EXPECT_EQ(pedidos[0].corpo, R"({"product":"brilho","version":"1.2.3"})");
    EXPECT_EQ(pedidos[0].cabecalho("Content-Type"), "application/json");

    // The url is required and must be a string; a missing, null or numeric one gives the same
    // error as an unreadable body.
    for (const char* ruim : {"{}", R"({"url":null})", R"({"url":7})"}) {
        SCOPED_TRACE(ruim);
        c.site.rota("POST", "/api/v1/updates/download", RespostaFalsa::json(ruim));
        const auto r = pedir_download_gratis(c.cliente, "brilho", "1.2.3");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, "Sem conexão com o site (error decoding response body).");
    }
}

} // namespace
} // namespace vantorell
