/*
 * Tests the cookie jar as a store that can be replaced, listed and emptied, and as the jar that
 * the site clients read from and write to. Records put in with substituir must come back from
 * listar unchanged, and records that could be misread as something else are refused and counted.
 * Requests through CenarioSite then show the other direction: cookies set by the site appear in
 * the list, and stored cookies go out only where host and path match. The last test uses one jar
 * from several threads through both clients.
 */
#include "api/jarra_cookies.hpp"
#include "apoio/cookies_teste.hpp"
#include "cenario_site.hpp"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace vantorell {
namespace {

using teste::CenarioSite;
using teste::RespostaFalsa;

// A plain cookie for the whole of site.test; the flags and the expiry stay at the struct's
// defaults, so a test sets just the fields it is about.
CookieGuardado cookie(std::string nome, std::string valor) {
    CookieGuardado c;
    c.nome = std::move(nome);
    c.valor = std::move(valor);
    c.caminho = "/";
    c.dominio = "site.test";
    return c;
}

// Lets the tests compare by index without relying on the order in which the jar lists its cookies.
std::vector<CookieGuardado> ordenados(std::vector<CookieGuardado> v) {
    std::ranges::sort(v, {}, &CookieGuardado::nome);
    return v;
}

TEST(JarraCookies, SubstituirEListarIdaEVolta) {
    JarraCookies jarra;
    std::vector<CookieGuardado> cookies;
    cookies.push_back(cookie("a_sessao", "abc"));
    {
        // The value holds an equals sign, a semicolon and a space, which must come back as they
        // were and not be split as in a header.
        auto c = cookie("b_dominio", "x=y; z");
        c.so_o_host = false;
        c.seguro = true;
        c.http_only = true;
        // Larger than 2147483647, so an expiry squeezed into a signed 32-bit number would not
        // survive the round trip.
        c.expira_em = 4'000'000'000;
        c.caminho = "/api";
        cookies.push_back(c);
    }
    {
        auto c = cookie("c_vazio", "");
        c.dominio = "downloads.site.test";
        c.expira_em = 1'900'000'000;
        cookies.push_back(c);
    }
    // The names start with a, b and c in the order of insertion, so the sorted list lines up with
    // cookies index by index.
    EXPECT_EQ(jarra.substituir(cookies), 0u);
    const auto lidos = ordenados(jarra.listar());
    ASSERT_EQ(lidos.size(), cookies.size());
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        teste::esperar_cookie_igual(lidos[i], cookies[i]);
    }

    // A second replacement drops everything of the first.
    EXPECT_EQ(jarra.substituir({cookie("z", "1")}), 0u);
    const auto depois = jarra.listar();
    ASSERT_EQ(depois.size(), 1u);
    EXPECT_EQ(depois[0].nome, "z");

    jarra.esvaziar();
    EXPECT_TRUE(jarra.listar().empty());
}

// A stored record must not be able to become more than one cookie, or another one.
TEST(JarraCookies, RecusaRegistrosQueInjetariamLinhas) {
    struct Caso {
        const char* nome;
        // Each function spoils one field of a cookie that is otherwise accepted, so a refusal can
        // be traced to that field.
        void (*estragar)(CookieGuardado&);
    };
    const Caso casos[] = {
        {"tab no valor",
         [](CookieGuardado& c) {
             c.valor = "a\tb";
         }},
        {"LF no valor",
         [](CookieGuardado& c) {
             // In the tab-separated cookie file format this is the end of one line followed by a
             // complete second one, which would add a cookie named intruso.
             c.valor = "a\nsite.test\tFALSE\t/\tFALSE\t0\tintruso\t1";
         }},
        {"CR no nome",
         [](CookieGuardado& c) {
             c.nome = "a\rb";
         }},
        {"0x01 no caminho",
         [](CookieGuardado& c) {
             c.caminho = "/\x01";
         }},
        {"DEL no dominio",
         [](CookieGuardado& c) {
             c.dominio = "site.test\x7f";
         }},
        {"tab no dominio",
         [](CookieGuardado& c) {
             c.dominio = "site.test\tTRUE";
         }},
        {"nome vazio",
         [](CookieGuardado& c) {
             c.nome.clear();
         }},
        {"dominio vazio",
         [](CookieGuardado& c) {
             c.dominio.clear();
         }},
        {"caminho vazio",
         [](CookieGuardado& c) {
             c.caminho.clear();
         }},
        {"dominio com #",
         [](CookieGuardado& c) {
             // In the same format this prefix on the domain marks a cookie as HttpOnly, so the
             // record would come back as a different cookie.
             c.dominio = "#HttpOnly_site.test";
         }},
    };
    JarraCookies jarra;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        CookieGuardado ruim = cookie("ruim", "1");
        caso.estragar(ruim);
        EXPECT_FALSE(cookie_aceito_na_jarra(ruim));
        // A bad record is skipped and counted, and the good one beside it is still stored.
        EXPECT_EQ(jarra.substituir({cookie("bom", "1"), ruim}), 1u);
        const auto lidos = jarra.listar();
        ASSERT_EQ(lidos.size(), 1u);
        EXPECT_EQ(lidos[0].nome, "bom");
    }
    // Spaces, semicolons and non-ASCII letters do not break a tab-separated line, so they are
    // accepted.
    EXPECT_TRUE(cookie_aceito_na_jarra(cookie("bom", "valor com espaço; e ponto-e-vírgula")));
}

TEST(JarraCookies, CookiesDoSiteListadosComSeusAtributos) {
    CenarioSite c;
    c.site.rota("GET", "/entrar",
                RespostaFalsa::json("{}")
                    .com("Set-Cookie", "sessao=abc; Path=/; Secure; HttpOnly; Max-Age=3600")
                    .com("Set-Cookie", "preferencia=pt; Domain=site.test; Path=/api"));
    PedidoHttp p;
    p.endereco = "https://site.test/entrar";
    // Taken before the request, so the expected expiry is about antes plus 3600; the bounds of
    // 3500 and 3700 leave 100 seconds either way.
    const auto antes = std::chrono::system_clock::now();
    ASSERT_FALSE(c.cliente.enviar(p).falha);
    const auto lidos = ordenados(c.jarra->listar());
    ASSERT_EQ(lidos.size(), 2u);

    EXPECT_EQ(lidos[0].nome, "preferencia");
    EXPECT_EQ(lidos[0].dominio, "site.test");
    // A Domain attribute makes the cookie valid beyond the one host, while sessao, sent without
    // it, is bound to its host. Without Max-Age or Expires there is no expiry to list.
    EXPECT_FALSE(lidos[0].so_o_host);
    EXPECT_EQ(lidos[0].caminho, "/api");
    EXPECT_FALSE(lidos[0].expira_em);
    EXPECT_FALSE(lidos[0].http_only);

    EXPECT_EQ(lidos[1].nome, "sessao");
    EXPECT_EQ(lidos[1].valor, "abc");
    EXPECT_EQ(lidos[1].dominio, "site.test");
    EXPECT_TRUE(lidos[1].so_o_host);
    EXPECT_TRUE(lidos[1].seguro);
    EXPECT_TRUE(lidos[1].http_only);
    ASSERT_TRUE(lidos[1].expira_em);
    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(antes.time_since_epoch()).count();
    EXPECT_GE(*lidos[1].expira_em, segundos + 3500);
    EXPECT_LE(*lidos[1].expira_em, segundos + 3700);
}

TEST(JarraCookies, CookiesRestauradosVaoSoParaOndeCabem) {
    CenarioSite c;
    c.site.rota("GET", "/api/account/overview", RespostaFalsa::json("{}"));
    auto caminho_outro = cookie("so_outro_caminho", "1");
    caminho_outro.caminho = "/loja";
    auto outro_host = cookie("outro_host", "1");
    outro_host.dominio = "outro.test";
    // The jar takes all three; path and host are compared when a request is sent, not when a
    // cookie is stored.
    ASSERT_EQ(c.jarra->substituir({cookie("sessao", "s1"), caminho_outro, outro_host}), 0u);

    PedidoHttp p;
    p.endereco = "https://site.test/api/account/overview";
    ASSERT_FALSE(c.sem_redirecionamento.enviar(p).falha);
    const auto pedidos = c.site.pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    // Comparing the whole list also catches a cookie that should have stayed behind.
    EXPECT_EQ(pedidos[0].cookies, (teste::CamposHttp{{"sessao", "s1"}}));
}

// Many requests at once on both clients, each storing a cookie, while the jar is listed.
TEST(JarraCookies, UsoConcorrente) {
    CenarioSite c;
    // The query names the cookie to set, so a request for marca?c12 stores c12=1.
    c.site.rota("GET", "/marca", [](const teste::PedidoRecebido& p) {
        return RespostaFalsa::json("{}").com("Set-Cookie", p.consulta + "=1; Path=/");
    });
    ASSERT_EQ(c.jarra->substituir({cookie("sessao", "s1")}), 0u);
    std::atomic<int> sem_sessao = 0;
    std::atomic<int> falhas = 0;
    std::vector<std::thread> fios;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop goes on changing it; the rest is shared
        // by reference and outlives the threads, which are joined below.
        fios.emplace_back([&, i] {
            const ClienteSite& cliente = i % 2 == 0 ? c.cliente : c.sem_redirecionamento;
            for (int j = 0; j < 4; ++j) {
                PedidoHttp p;
                // With j below 4, i * 10 + j never repeats: thread 3 uses 30 to 33 and thread 4
                // starts at 40. A repeated name would overwrite a cookie and spoil the final
                // count.
                p.endereco = "https://site.test/marca?c" + std::to_string(i * 10 + j);
                if (cliente.enviar(p).falha) {
                    ++falhas;
                }
                (void)c.jarra->listar();
            }
        });
    }
    for (auto& f : fios) {
        f.join();
    }
    EXPECT_EQ(falhas, 0);
    for (const auto& p : c.site.pedidos()) {
        if (p.cookie("sessao") != "s1") {
            ++sem_sessao;
        }
    }
    EXPECT_EQ(sem_sessao, 0);
    // Eight threads with four requests each store 32 cookies, and sessao makes 33; a lower count
    // means that a concurrent write was lost.
    EXPECT_EQ(c.jarra->listar().size(), 33u);
}

} // namespace
} // namespace vantorell
