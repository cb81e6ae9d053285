/*
 * Sends JSON requests through a real client to a fake site and checks how each answer becomes a
 * Registro or an ErroApi. Three outcomes are kept apart: a decoded 2xx, an answer outside 2xx that
 * keeps its status, and a failure reported with code network and status 0. Each case registers its
 * answer on the fake site first, then asks for it through pedir, which hands decodificar_registro
 * to pedir_json. The closing cases pin the form encoding of query text, alone and as it reaches
 * the site.
 */
#include "api/requisicao.hpp"
#include "cenario_site.hpp"
#include "lib/mensagens.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

using teste::CenarioSite;
using teste::Entrega;
using teste::RespostaFalsa;
using namespace std::chrono_literals;

// A record with an integer member, to reach the range rule through the road.
struct Registro {
    std::string nome;
    std::uint8_t numero = 0;
};

// Members are read in order and the first failure returns at once, so a bad nome hides a bad
// numero. Whichever error leaves here, the cases below expect the caller to see the single text in
// indecodificavel.
Campo<Registro> decodificar_registro(const nlohmann::json& v) {
    if (auto o = exigir_objeto(v); !o) {
        return std::unexpected(o.error());
    }
    auto nome = texto_exigido(v, "nome");
    if (!nome) {
        return std::unexpected(nome.error());
    }
    // The template argument sets the range: 255 fits in std::uint8_t and is accepted, while 256,
    // -1 and 1.0 are refused rather than wrapped or rounded.
    auto numero = inteiro_exigido<std::uint8_t>(v, "numero");
    if (!numero) {
        return std::unexpected(numero.error());
    }
    return Registro{*nome, *numero};
}

// The method is left at its default, which has to match the GET routes that the cases register.
std::expected<Registro, ErroApi> pedir(const ClienteSite& cliente, std::string caminho = "/r") {
    PedidoJson p;
    p.caminho = std::move(caminho);
    return pedir_json<Registro>(cliente, p, decodificar_registro);
}

// Message for a 2xx body that arrived but could not be decoded. It is compared whole, because a
// broken transfer starts with the same words.
const std::string indecodificavel = "Sem conexão com o site (error decoding response body).";

// A 2xx status is not enough: the body must be one JSON object with both members usable. Unknown
// members and surrounding white space pass; a BOM, a second value or a repeated member do not. An
// empty 204 fails too, as it holds no record to return.
TEST(Requisicao, CorposDeUmaResposta2xx) {
    // The NUL case states its length, 25: 23 bytes of JSON, the NUL and the x. Without it the
    // string would stop at the NUL and the body would be valid.
    const struct Caso {
        const char* nome;
        int status;
        std::string corpo;
        bool aceito;
    } casos[] = {
        {"membros desconhecidos", 200, R"({"nome":"a","numero":7,"extra":[1,{"x":null}]})", true},
        {"espacos em volta", 200, " \n\t{\"nome\":\"a\",\"numero\":255}\r\n ", true},
        {"201", 201, R"({"nome":"a","numero":7})", true},
        {"204 vazio", 204, "", false},
        {"nao JSON", 200, "<html>ok</html>", false},
        {"vazio", 200, "", false},
        {"membro repetido", 200, R"({"nome":"a","nome":"b","numero":1})", false},
        {"inteiro fora do tipo", 200, R"({"nome":"a","numero":256})", false},
        {"inteiro negativo", 200, R"({"nome":"a","numero":-1})", false},
        {"numero com fracao", 200, R"({"nome":"a","numero":1.0})", false},
        {"BOM", 200, "\xEF\xBB\xBF{\"nome\":\"a\",\"numero\":1}", false},
        {"segundo valor", 200, R"({"nome":"a","numero":1} {"nome":"b","numero":2})", false},
        {"texto depois", 200, R"({"nome":"a","numero":1}x)", false},
        {"NUL e texto depois", 200, std::string("{\"nome\":\"a\",\"numero\":1}\0x", 25), false},
        {"exigido ausente", 200, R"({"numero":1})", false},
        {"exigido nulo", 200, R"({"nome":null,"numero":1})", false},
        {"outro valor", 200, R"([{"nome":"a","numero":1}])", false},
    };
    CenarioSite c;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        c.site.rota("GET", "/r", RespostaFalsa::json(caso.corpo, caso.status));
        const auto r = pedir(c.cliente);
        if (caso.aceito) {
            // ASSERT leaves the whole test, so a wrong outcome does not go on to read a value or
            // an error that is absent.
            ASSERT_TRUE(r) << r.error().mensagem;
            EXPECT_EQ(r->nome, "a");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().mensagem, indecodificavel);
            EXPECT_EQ(r.error().codigo, "network");
            EXPECT_EQ(r.error().status, 0);
        }
    }
}

// Message and code are taken from the body independently. With error null and code x, the message
// falls back to the status text while x is kept. An empty error is still a string, so the message
// stays empty without a fallback.
TEST(Requisicao, StatusForaDe2xx) {
    const struct Caso {
        const char* nome;
        int status;
        std::string corpo;
        std::string mensagem;
        std::optional<std::string> codigo;
    } casos[] = {
        {"401 com ErroSite", 401, R"({"error":"Entre de novo.","code":"unauthorized"})",
         "Entre de novo.", "unauthorized"},
        {"401 sem corpo", 401, "", "O site respondeu 401.", std::nullopt},
        {"403 com ErroSite", 403, R"({"error":"Proibido.","code":"forbidden"})", "Proibido.",
         "forbidden"},
        {"403 html", 403, "<h1>403</h1>", "O site respondeu 403.", std::nullopt},
        {"404 produto desconhecido", 404,
         R"({"error":"Produto desconhecido.","code":"unknown_product"})", "Produto desconhecido.",
         "unknown_product"},
        {"500 com ErroSite", 500, R"({"error":"Falha interna.","code":null})", "Falha interna.",
         std::nullopt},
        {"500 html", 500, "<html>Internal Server Error</html>", "O site respondeu 500.",
         std::nullopt},
        {"500 error nulo", 500, R"({"error":null,"code":"x"})", "O site respondeu 500.", "x"},
        {"500 error vazio", 500, R"({"error":""})", "", std::nullopt},
    };
    CenarioSite c;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        c.site.rota("GET", "/r", RespostaFalsa::json(caso.corpo, caso.status));
        const auto r = pedir(c.cliente);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, caso.mensagem);
        EXPECT_EQ(r.error().codigo, caso.codigo);
        EXPECT_EQ(r.error().status, caso.status);
    }
}

TEST(Requisicao, RespostaSemCorpoUtilizavel) {
    CenarioSite c;
    c.site.rota("GET", "/cortado", [](const teste::PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::json(R"({"nome":"a","numero":1})");
        r.entrega = Entrega::corpo_truncado;
        return r;
    });
    c.site.rota("GET", "/erro-cortado", [](const teste::PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::json(R"({"error":"Não chega.","code":"x"})", 500);
        r.entrega = Entrega::corpo_truncado;
        return r;
    });
    c.site.rota("GET", "/erro-parado", [](const teste::PedidoRecebido&) {
        RespostaFalsa r = RespostaFalsa::json(R"({"error":"Não chega.","code":"x"})", 503);
        r.entrega = Entrega::silencio_no_corpo;
        return r;
    });
    c.site.rota("GET", "/silencio", [](const teste::PedidoRecebido&) {
        RespostaFalsa r;
        r.entrega = Entrega::silencio;
        return r;
    });
    // Only the answers that stall wait for this limit; it leaves a loaded machine time to
    // connect and send the head first.
    Configuracao curto = c.configuracao;
    curto.limite_pedido = 2s;
    const ClienteSite cliente_curto = c.outro_cliente(curto);

    // A 2xx whose body breaks off: the client's own failure, not the decoding text.
    const auto cortado = pedir(c.cliente, "/cortado");
    ASSERT_FALSE(cortado);
    EXPECT_EQ(cortado.error().codigo, "network");
    EXPECT_EQ(cortado.error().status, 0);
    EXPECT_TRUE(cortado.error().mensagem.starts_with("Sem conexão com o site ("));
    EXPECT_NE(cortado.error().mensagem, indecodificavel);

    // An error answer whose body cannot be read keeps its status, not the site's text.
    for (const auto& [caminho, cliente] :
         {std::pair<const char*, const ClienteSite*>{"/erro-cortado", &c.cliente},
          std::pair<const char*, const ClienteSite*>{"/erro-parado", &cliente_curto}}) {
        SCOPED_TRACE(caminho);
        const auto r = pedir(*cliente, caminho);
        ASSERT_FALSE(r);
        // string_view compares the text; == on the two const char* values would compare addresses.
        const std::uint16_t status = std::string_view(caminho) == "/erro-cortado" ? 500 : 503;
        EXPECT_EQ(r.error().status, status);
        EXPECT_EQ(r.error().mensagem,
                  traduzir_preencher("O site respondeu {status}.", {{"status", status}}));
        EXPECT_FALSE(r.error().codigo);
    }

    // No status ever arrived, so this ends as network with status 0, unlike /erro-parado, which
    // stalled after its 503.
    const auto silencio = pedir(cliente_curto, "/silencio");
    ASSERT_FALSE(silencio);
    EXPECT_EQ(silencio.error().codigo, "network");
    EXPECT_EQ(silencio.error().status, 0);

    teste::PortaFechada fechada;
    Configuracao recusado = c.configuracao;
    // Connections meant for site.test on port 443 go to the closed local port, so the address
    // stays the same and just the connection fails.
    recusado.conectar_a = {"site.test:443:127.0.0.1:" + std::to_string(fechada.porta())};
    const auto sem_site = pedir(c.outro_cliente(recusado));
    ASSERT_FALSE(sem_site);
    EXPECT_EQ(sem_site.error().codigo, "network");
    EXPECT_EQ(sem_site.error().status, 0);
    EXPECT_TRUE(sem_site.error().mensagem.starts_with("Sem conexão com o site ("));
}

// When redirects are not followed the 302 is the final answer, and being outside 2xx it is an
// error like a 404.
TEST(Requisicao, TresXxNaoSeguidoEErroDeResposta) {
    CenarioSite c;
    c.site.rota("GET", "/r", RespostaFalsa::redirecionar("/outro"));
    const auto r = pedir(c.sem_redirecionamento);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 302);
    EXPECT_EQ(r.error().mensagem, "O site respondeu 302.");
}

TEST(Requisicao, EnderecoMetodoCorpoEConsulta) {
    CenarioSite c;
    c.site.rota("POST", "/api/v1/x", RespostaFalsa::json(R"({"nome":"a","numero":1})"));
    PedidoJson p;
    p.metodo = "POST";
    p.caminho = "/api/v1/x";
    // The space in plugin a becomes +, so the real + in 1.0+b/é has to become %2B or it would be
    // read back as a space.
    p.consulta = {{"product", "plugin a"}, {"channel", "stable"}, {"version", "1.0+b/é"}};
    // ordered_json writes members in insertion order, which lets the body be compared as exact
    // text.
    nlohmann::ordered_json corpo;
    corpo["pollSecret"] = "s";
    corpo["requestId"] = "r";
    p.corpo = corpo;
    EXPECT_EQ(
        pedido_http(c.cliente, p).endereco,
        "https://site.test/api/v1/x?product=plugin+a&channel=stable&version=1.0%2Bb%2F%C3%A9");
    ASSERT_TRUE(pedir_json<Registro>(c.cliente, p, decodificar_registro));
    const auto pedidos = c.site.pedidos("POST", "/api/v1/x");
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].consulta, "product=plugin+a&channel=stable&version=1.0%2Bb%2F%C3%A9");
    EXPECT_EQ(pedidos[0].corpo, R"({"pollSecret":"s","requestId":"r"})");
    EXPECT_EQ(pedidos[0].cabecalho("Content-Type"), "application/json");
}

// Letters, digits and * - . _ stay, a space becomes +, and other bytes become upper-case %XX one
// by one, so é gives two escapes. The explicit length keeps the view from ending at its leading
// NUL.
TEST(Requisicao, CodificacaoDeFormulario) {
    const struct {
        std::string_view texto;
        std::string_view codificado;
    } casos[] = {
        {"azAZ09*-._", "azAZ09*-._"},
        {"a b", "a+b"},
        {"+&=?#/%~", "%2B%26%3D%3F%23%2F%25%7E"},
        {"é", "%C3%A9"},
        {std::string_view("\0\n", 2), "%00%0A"},
        {"", ""},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(codificar_formulario(caso.texto), caso.codificado);
    }
    // An empty value still writes its equals sign, giving e=, and & inside a value becomes %26 so
    // that it does not start another pair.
    const ParConsulta pares[] = {{"a b", "c&d"}, {"e", ""}};
    EXPECT_EQ(codificar_consulta(pares), "a+b=c%26d&e=");
    EXPECT_EQ(codificar_consulta({}), "");
}

} // namespace
} // namespace vantorell
