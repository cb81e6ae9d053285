/*
 * Exercises how a cookie jar survives a restart and how a sign-out erases it. Saving writes the
 * jar's text to the vault and then a marker file; loading asks the vault for the text only when
 * the marker matches byte for byte. Signing out tells the site, then clears jar, vault item and
 * marker whatever the site or the vault answers. Saves, requests and sign-outs can overlap, so the
 * later cases check that nothing begun before a sign-out brings the old session back. Most cases
 * reload through a second jar that shares just the vault and the marker with the first.
 */
#include "api/cliente_site.hpp"
#include "api/sessao.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"
#include "cenario_site.hpp"
#include "plataforma/cofre_memoria.hpp"

#include <arpa/inet.h>
#include <condition_variable>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vantorell {
namespace {

using teste::escrever_arquivo;
using teste::ler_arquivo;
namespace fs = std::filesystem;

constexpr std::int64_t k2027_03_05_140709 = 1'804'255'629;
constexpr std::int64_t kAgoraMs = 1'750'000'000'000; // 2025-06-15
constexpr std::int64_t kAgora = kAgoraMs / 1000;

CookieGuardado cookie(std::string nome, std::optional<std::int64_t> expira_em) {
    CookieGuardado c;
    c.nome = std::move(nome);
    // Built from c.nome because the parameter has already been moved from.
    c.valor = "v-" + c.nome;
    c.caminho = "/";
    c.dominio = "vantorell.example";
    c.so_o_host = false;
    c.seguro = true;
    c.http_only = true;
    c.expira_em = expira_em;
    return c;
}

// Keeps the jar's order, so comparisons against a list of names check order as well as content.
std::vector<std::string> nomes(const std::vector<CookieGuardado>& cookies) {
    std::vector<std::string> saida;
    for (const auto& c : cookies) {
        saida.push_back(c.nome);
    }
    return saida;
}

// Holds the session state of one installation: a marker path under a temporary folder, an
// in-memory vault and a jar, tied together by armazem. Members are initialised in declaration
// order, and the order matters: marcador needs pasta, and armazem needs jarra, cofre and marcador.
class Sessao : public ::testing::Test {
protected:
    teste::PastaTemporaria pasta;
    fs::path marcador =
        pasta.caminho() / "Library" / "Application Support" / "Vantorell" / "App" / "sessao.bin";
    std::shared_ptr<JarraCookies> jarra = std::make_shared<JarraCookies>();
    CofreMemoria cofre;
    ArmazemSessao armazem{*jarra, cofre, marcador};
    const ChaveCofre chave = montar_consulta_da_sessao();

    // A failed ASSERT in SetUp keeps the test body from running, so a changed service or account
    // name shows up here and not as a vault that merely looks empty.
    void SetUp() override {
        ASSERT_EQ(chave.servico, "com.vantorell.app.sessao");
        ASSERT_EQ(chave.conta, "vantorell-app");
    }

    void colocar_marcador() { escrever_arquivo(marcador, kConteudoMarcadorSessao); }

    // What the next start would put in its jar.
    std::vector<CookieGuardado> recarregar(std::int64_t agora_ms = kAgoraMs) {
        // A fresh jar over the same vault and marker: what comes back can have travelled only
        // through those two. A load that fails is seen here as an empty list.
        JarraCookies nova;
        ArmazemSessao outro(nova, cofre, marcador);
        carregar_sessao(outro, agora_ms);
        return nova.listar();
    }

    teste::PortaFechada porta_fechada;
    // Shares the fixture's jar but points at a closed local port, so requests fail at the
    // connection. value() throws if the client cannot be created, which fails the test at that
    // point.
    ClienteSite cliente_inalcancavel() {
        Configuracao config;
        config.endereco_do_site = "https://127.0.0.1:" + std::to_string(porta_fechada.porta());
        config.limite_conexao = std::chrono::milliseconds(5'000);
        return criar_cliente(config, jarra).value();
    }
};

// An empty jar is still a session worth saving: the vault gets an empty array and the marker is
// written, without a line break, since a marker with one would not be accepted on load.
TEST_F(Sessao, JarraVaziaGuardaColchetesEMarcador) {
    ASSERT_TRUE(tentar_guardar_sessao(armazem));
    EXPECT_EQ(cofre.item(chave), "[]\n");
    EXPECT_EQ(ler_arquivo(marcador), "vantorell-keychain-v1");
    // Written whole: nothing but the marker is left in its folder.
    std::vector<fs::path> na_pasta;
    for (const auto& e : fs::directory_iterator(marcador.parent_path())) {
        na_pasta.push_back(e.path());
    }
    EXPECT_EQ(na_pasta, std::vector<fs::path>{marcador});
}

// A cookie without an expiry would normally end with the program. Here it is stored as SessionEnd
// and comes back on the next start, still without an expiry and with host, path and flags intact.
TEST_F(Sessao, CookieDeSessaoVoltaDepoisDeReiniciar) {
    CookieGuardado c = cookie("sid", std::nullopt);
    c.so_o_host = true;
    c.dominio = "www.vantorell.example";
    c.caminho = "/conta";
    (void)jarra->substituir({c});
    ASSERT_TRUE(tentar_guardar_sessao(armazem));
    EXPECT_NE(cofre.item(chave)->find(R"("expires": "SessionEnd")"), std::string::npos);

    const auto lidos = recarregar();
    ASSERT_EQ(lidos.size(), 1U);
    EXPECT_EQ(lidos[0].nome, "sid");
    EXPECT_EQ(lidos[0].valor, "v-sid");
    EXPECT_EQ(lidos[0].caminho, "/conta");
    EXPECT_EQ(lidos[0].dominio, "www.vantorell.example");
    EXPECT_TRUE(lidos[0].so_o_host);
    EXPECT_TRUE(lidos[0].seguro);
    EXPECT_TRUE(lidos[0].http_only);
    EXPECT_FALSE(lidos[0].expira_em);
}

// The same moment is stored twice, as ISO text in the expires member and as an HTTP date inside
// raw_cookie. The closing quote in the second search also shows that Expires is the last
// attribute.
TEST_F(Sessao, DataDeExpiracaoGuardadaNasDuasFormas) {
    (void)jarra->substituir({cookie("sid", k2027_03_05_140709)});
    ASSERT_TRUE(tentar_guardar_sessao(armazem));
    const std::string texto = cofre.item(chave).value();
    EXPECT_NE(texto.find(R"("AtUtc": "2027-03-05T14:07:09Z")"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Expires=Fri, 05 Mar 2027 14:07:09 GMT\""), std::string::npos) << texto;
}

TEST_F(Sessao, CookieVencidoFicaNoTextoMasNaoEhCarregado) {
    // Alive in the jar when saved (the jar itself forgets cookies already past).
    const auto real = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // One hour ahead of the real clock keeps the cookies alive in both jars, the saving one and
    // the one that recarregar fills, whatever moment is passed to the load.
    const std::int64_t expira = real + 3600;
    (void)jarra->substituir(
        {cookie("vence", expira), cookie("fica", expira + 1), cookie("sessao", std::nullopt)});
    ASSERT_TRUE(tentar_guardar_sessao(armazem));
    EXPECT_NE(cofre.item(chave)->find("\"vence=v-vence"), std::string::npos);

    // At the very moment of the expiry, and within that second, the cookie has gone.
    for (const std::int64_t agora_ms : {expira * 1000, expira * 1000 + 999}) {
        EXPECT_EQ(nomes(recarregar(agora_ms)), (std::vector<std::string>{"fica", "sessao"}));
    }
    // Milliseconds count as whole seconds: with an expiry of 1000 s, 1000000 ms and 1000999 ms
    // both fall in second 1000 and drop the cookie, while 999999 ms falls in second 999 and keeps
    // it.
    EXPECT_EQ(nomes(recarregar(expira * 1000 - 1)),
              (std::vector<std::string>{"vence", "fica", "sessao"}));
}

// substituir swaps the whole content of the jar, and the save overwrites the single vault item, so
// um is gone from both and nothing is merged.
TEST_F(Sessao, SegundaGravacaoAtualizaOMesmoItem) {
    (void)jarra->substituir({cookie("um", std::nullopt)});
    ASSERT_TRUE(tentar_guardar_sessao(armazem));
    (void)jarra->substituir({cookie("dois", std::nullopt)});
    ASSERT_TRUE(tentar_guardar_sessao(armazem));
    EXPECT_EQ(cofre.quantidade_de_itens(), 1U);
    EXPECT_EQ(nomes(recarregar()), std::vector<std::string>{"dois"});
}

// The vault holds a readable cookie throughout, so an empty result can come only from the marker.
// The read counter shows more: with a wrong marker the vault is not even asked.
TEST_F(Sessao, MarcadorDiferenteNemPerguntaAoCofre) {
    cofre.colocar(chave, R"([{"raw_cookie": "a=b", "path": ["/", true], )"
                         R"("domain": {"HostOnly": "h.test"}, "expires": "SessionEnd"}])");
    const std::vector<std::pair<const char*, std::string>> casos = {
        {"quebra de linha no fim", "vantorell-keychain-v1\n"},
        {"CRLF no fim", "vantorell-keychain-v1\r\n"},
        {"espaco no inicio", " vantorell-keychain-v1"},
        {"outra versao", "vantorell-keychain-v2"},
        {"so o comeco", "vantorell-keychain-"},
        {"vazio", ""},
        {"repetido", "vantorell-keychain-v1vantorell-keychain-v1"},
        {"BOM", "\xEF\xBB\xBFvantorell-keychain-v1"},
    };
    for (const auto& [nome, conteudo] : casos) {
        escrever_arquivo(marcador, conteudo);
        EXPECT_TRUE(recarregar().empty()) << nome;
        // The counter adds up over the whole test, so a read in any earlier turn would also show
        // here.
        EXPECT_EQ(cofre.leituras(), 0) << nome;
    }
    fs::remove(marcador);
    EXPECT_TRUE(recarregar().empty());
    EXPECT_EQ(cofre.leituras(), 0);
    // A folder where the marker should be is no marker either.
    fs::create_directories(marcador);
    EXPECT_TRUE(recarregar().empty());
    EXPECT_EQ(cofre.leituras(), 0);

    fs::remove(marcador);
    colocar_marcador();
    // The exact marker is the control: the same vault item now loads, at the cost of a single
    // read.
    EXPECT_EQ(recarregar().size(), 1U);
    EXPECT_EQ(cofre.leituras(), 1);
}

// Reading the text is all or nothing: one element without its members discards the valid cookie
// beside it. recarregar sees an empty jar, while tentar_ler_sessao reports the error.
TEST_F(Sessao, ItemIlegivelDaJarraVazia) {
    colocar_marcador();
    const std::string bom = R"({"raw_cookie": "a=b", "path": ["/", true], )"
                            R"("domain": {"HostOnly": "h.test"}, "expires": "SessionEnd"})";
    const std::vector<std::pair<const char*, std::string>> casos = {
        {"nao e JSON", "nao e json"},
        {"objeto", bom},
        {"membro repetido", R"([{"raw_cookie": "a=b", "raw_cookie": "c=d", "path": ["/", true], )"
                            R"("domain": {"HostOnly": "h.test"}, "expires": "SessionEnd"}])"},
        {"um cookie bom e um ruim", "[" + bom + R"(, {"raw_cookie": "a=b"}])"},
        {"nao e UTF-8", "[" + bom + "]\xFF"},
    };
    for (const auto& [nome, dados] : casos) {
        cofre.colocar(chave, dados);
        EXPECT_TRUE(recarregar().empty()) << nome;
        auto lidos = tentar_ler_sessao(marcador, cofre, kAgoraMs);
        EXPECT_FALSE(lidos) << nome;
    }
    // The same cookie as a proper array loads, which shows that the refusals above come from the
    // damage and not from bom itself.
    cofre.colocar(chave, "[" + bom + "]");
    EXPECT_EQ(recarregar().size(), 1U);
}

// Unlike damaged text, a control character costs just the cookie that carries it; the neighbour
// named bom must still load.
TEST_F(Sessao, CookieComCaractereDeControleEhRecusado) {
    colocar_marcador();
    // Builds a suspect cookie followed by a good one. Callers pass JSON escapes, so a backslash
    // and t in the text become a real tab only once the JSON has been parsed.
    const auto item = [](std::string_view raw, std::string_view caminho, std::string_view dominio) {
        return "[{\"raw_cookie\": \"" + std::string(raw) + "\", \"path\": [\"" +
               std::string(caminho) + "\", true], \"domain\": {\"Suffix\": \"" +
               std::string(dominio) + "\"}, \"expires\": \"SessionEnd\"}," +
               R"({"raw_cookie": "bom=1", "path": ["/", true], "domain": {"Suffix": "h.test"}, )"
               R"("expires": "SessionEnd"}])";
    };
    // Each would become more than one field or line in the jar's cookie lines.
    const std::vector<std::pair<const char*, std::string>> casos = {
        {"tab no valor", item("a=b\\tc", "/", "h.test")},
        {"quebra no valor", item("a=b\\nh.test\\tTRUE\\t/\\tFALSE\\t0\\tx\\ty", "/", "h.test")},
        {"tab no nome", item("a\\tz=b", "/", "h.test")},
        {"DEL no valor", item("a=b\\u007f", "/", "h.test")},
        {"controle no caminho", item("a=b", "/x\\r", "h.test")},
        {"controle no dominio", item("a=b", "/", "h.test\\u0000")},
    };
    // Take the line break case: written out raw, the part after the break would read as a separate
    // line with its own host, path, name x and value y.
    for (const auto& [nome, dados] : casos) {
        cofre.colocar(chave, dados);
        EXPECT_EQ(nomes(recarregar()), std::vector<std::string>{"bom"}) << nome;
    }
    // Cookies that name no host are not kept either.
    for (const char* dominio : {R"("NotPresent")", R"("Empty")", R"({"HostOnly": ""})"}) {
        cofre.colocar(chave,
                      std::string(R"([{"raw_cookie": "a=b", "path": ["/", true], "domain": )") +
                          dominio + R"(, "expires": "SessionEnd"}])");
        EXPECT_TRUE(recarregar().empty()) << dominio;
    }
}

// A missing item and a vault that cannot be reached get the same prefix, and the vault's own text
// after it tells them apart.
TEST_F(Sessao, CofreSemItemOuComFalhaDaJarraVazia) {
    colocar_marcador();
    EXPECT_EQ(tentar_ler_sessao(marcador, cofre, kAgoraMs).error(),
              "sessao ausente no Chaveiro: item not found");
    cofre.colocar(chave, "[]\n");
    cofre.falhar_ler(ErroCofre{CodigoCofre::indisponivel, "no bus"});
    EXPECT_TRUE(recarregar().empty());
    EXPECT_EQ(tentar_ler_sessao(marcador, cofre, kAgoraMs).error(),
              "sessao ausente no Chaveiro: no bus");
}

// The vault is written before the marker. If it refuses, no marker may appear, since a marker
// promises that there is an item to read.
TEST_F(Sessao, CofreRecusaGuardarEMarcadorFicaComoEstava) {
    (void)jarra->substituir({cookie("sid", std::nullopt)});
    cofre.falhar_guardar(ErroCofre{CodigoCofre::indisponivel, "no bus"});
    EXPECT_EQ(tentar_guardar_sessao(armazem).error(), "Chaveiro recusou guardar a sessao: no bus");
    EXPECT_FALSE(fs::exists(marcador));
    // Not even the folder is created, so the refusal must come before any work on disk.
    EXPECT_FALSE(fs::exists(marcador.parent_path()));

    // An earlier save's marker and item stay; the next start loads that older session.
    cofre.falhar_guardar(std::nullopt);
    ASSERT_TRUE(tentar_guardar_sessao(armazem));
    (void)jarra->substituir({cookie("novo", std::nullopt)});
    // The jar now holds novo, but the vault still has sid from the save that worked. Marker and
    // item continue to agree, and the next start gets the older session whole.
    cofre.falhar_guardar(ErroCofre{CodigoCofre::falha, "refused"});
    guardar_sessao(armazem);
    EXPECT_EQ(ler_arquivo(marcador), "vantorell-keychain-v1");
    EXPECT_EQ(nomes(recarregar()), std::vector<std::string>{"sid"});
}

// Here the vault write has already succeeded when the folder fails, so the item stays behind.
// Without a matching marker the next start does not read it.
TEST_F(Sessao, PastaDoMarcadorImpossivel) {
    // A file where the marker's folder must be.
    escrever_arquivo(marcador.parent_path(), "");
    const auto r = tentar_guardar_sessao(armazem);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("criar pasta do app: ")) << r.error();
    EXPECT_EQ(cofre.item(chave), "[]\n");
}

TEST_F(Sessao, MarcadorImpossivelDeGravar) {
    // A folder where the marker must be: the rename over it fails, the sibling is removed.
    fs::create_directories(marcador / "dentro");
    const auto r = tentar_guardar_sessao(armazem);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("gravar sessao: ")) << r.error();
    std::size_t na_pasta = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(marcador.parent_path())) {
        ++na_pasta;
    }
    // The one remaining entry is the marker directory itself; a second would be the temporary
    // sibling left behind.
    EXPECT_EQ(na_pasta, 1U);
}

// The local clean-up must not depend on the site: the request fails to connect, and jar, marker
// and vault item still go.
TEST_F(Sessao, SairComSiteInalcancavelLimpaTudo) {
    (void)jarra->substituir({cookie("sid", std::nullopt)});
    ASSERT_TRUE(tentar_guardar_sessao(armazem));
    const ClienteSite cliente = cliente_inalcancavel();

    EXPECT_EQ(sair(armazem, cliente), nullptr);
    EXPECT_TRUE(jarra->listar().empty());
    EXPECT_FALSE(fs::exists(marcador));
    EXPECT_EQ(cofre.quantidade_de_itens(), 0U);
    EXPECT_TRUE(recarregar().empty());

    // Nothing left to remove: still null, still clean.
    cofre.falhar_apagar(ErroCofre{CodigoCofre::indisponivel, "no bus"});
    EXPECT_EQ(sair(armazem, cliente), nullptr);
    EXPECT_FALSE(fs::exists(marcador));
}

TEST_F(Sessao, SairAvisaOSiteComOsCookiesEDepoisEsquece) {
    teste::CenarioSite cenario;
    // Whatever the site answers is ignored, and its body is not read.
    cenario.site.rota("POST", "/api/auth/logout",
                      teste::RespostaFalsa::json(R"({"erro": "interno"})", 500));
    CookieGuardado c = cookie("sid", std::nullopt);
    c.dominio = "site.test";
    (void)cenario.jarra->substituir({c});
    // The client sends cookies from the scenario's own jar, so the store has to be built over that
    // jar; the fixture's jar is not involved.
    ArmazemSessao no_site(*cenario.jarra, cofre, marcador);
    ASSERT_TRUE(tentar_guardar_sessao(no_site));

    EXPECT_EQ(sair(no_site, cenario.cliente), nullptr);
    const auto pedidos = cenario.site.pedidos();
    ASSERT_EQ(pedidos.size(), 1U);
    EXPECT_EQ(pedidos[0].metodo, "POST");
    EXPECT_EQ(pedidos[0].caminho, "/api/auth/logout");
    EXPECT_EQ(pedidos[0].consulta, "");
    EXPECT_EQ(pedidos[0].corpo, "");
    // Proves the order inside sair: the cookie must still be in the jar when the request goes out,
    // or the site could not tell whose session to end.
    EXPECT_EQ(pedidos[0].cookie("sid"), "v-sid");
    EXPECT_FALSE(pedidos[0].cabecalho("Content-Type"));
    EXPECT_TRUE(cenario.jarra->listar().empty());
    EXPECT_FALSE(fs::exists(marcador));
    EXPECT_EQ(cofre.quantidade_de_itens(), 0U);
}

// Saving has two halves: retratar_sessao copies the jar and gravar_retrato writes the copy. A
// sign-out between them makes the copy stale, and writing it is refused, otherwise the old session
// would return to the vault after it was cleared.
TEST_F(Sessao, GravacaoCopiadaAntesDeSairEhDescartada) {
    (void)jarra->substituir({cookie("sid", std::nullopt)});
    const auto antes = retratar_sessao(armazem);
    ASSERT_TRUE(antes);
    esquecer_sessao(armazem);

    EXPECT_FALSE(gravar_retrato(armazem, *antes));
    EXPECT_EQ(cofre.quantidade_de_itens(), 0U);
    EXPECT_FALSE(fs::exists(marcador));

    // A copy taken after the sign-out is saved as usual.
    (void)jarra->substituir({cookie("nova", std::nullopt)});
    const auto depois = retratar_sessao(armazem);
    ASSERT_TRUE(depois);
    EXPECT_TRUE(gravar_retrato(armazem, *depois));
    EXPECT_EQ(nomes(recarregar()), std::vector<std::string>{"nova"});
}

// Holds a save inside the vault call while another thread signs out. If the sign-out did not wait,
// it would clear an empty vault and the save would then store sid again.
TEST_F(Sessao, SairEsperaAGravacaoQueEstaNoCofre) {
    (void)jarra->substituir({cookie("sid", std::nullopt)});
    std::mutex m;
    std::condition_variable cv;
    bool no_cofre = false;
    bool soltar = false;
    // Runs in the saving thread before the item is stored. It announces its arrival and blocks
    // until soltar; the wait takes a predicate, so a wake-up meant for the other side is harmless.
    cofre.ao_guardar([&] {
        std::unique_lock l(m);
        no_cofre = true;
        cv.notify_all();
        cv.wait(l, [&] { return soltar; });
    });
    std::thread gravacao([&] { guardar_sessao(armazem); });
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return no_cofre; });
    }
    // The save now sits inside the store call. The sign-out must wait for it rather than
    // clean up underneath it; a short grace lets a sign-out that does not wait get ahead.
    const ClienteSite cliente = cliente_inalcancavel();
    std::thread saida([&] { EXPECT_EQ(sair(armazem, cliente), nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Neither check may block on the save in progress, since this thread is the one that releases
    // it. From here to the joins failures use EXPECT: leaving early would destroy running threads
    // and end the process.
    EXPECT_EQ(nomes(jarra->listar()), std::vector<std::string>{"sid"});
    EXPECT_EQ(cofre.quantidade_de_itens(), 0U);
    {
        std::lock_guard l(m);
        soltar = true;
        cv.notify_all();
    }
    gravacao.join();
    saida.join();

    EXPECT_FALSE(fs::exists(marcador));
    EXPECT_EQ(cofre.quantidade_de_itens(), 0U);
    EXPECT_TRUE(jarra->listar().empty());
}

// A request that is out while the sign-out happens: the cookie its late answer sets must not
// come back, neither in the jar, nor in a later request, nor in a save of the new session.
TEST_F(Sessao, CookieDeRespostaAtrasadaNaoVoltaDepoisDeSair) {
    teste::CenarioSite cenario;
    ArmazemSessao no_site(*cenario.jarra, cofre, marcador);
    CookieGuardado antigo = cookie("sid", std::nullopt);
    antigo.dominio = "site.test";
    (void)cenario.jarra->substituir({antigo});
    cenario.site.rota("GET", "/api/account/overview", [&](const teste::PedidoRecebido&) {
        // The site answers only after this returns, so forgetting the session must not wait for
        // requests that are still out, or both would hang.
        esquecer_sessao(no_site); // the sign-out lands while this answer is on its way
        return teste::RespostaFalsa::json("{}")
            .com("Set-Cookie", "sid=atrasado; Path=/; Secure; HttpOnly")
            .com("Set-Cookie", "outro=atrasado; Path=/");
    });
    cenario.site.rota("GET", "/eco", teste::RespostaFalsa::json("{}"));
    cenario.site.rota("GET", "/entrar",
                      teste::RespostaFalsa::json("{}").com("Set-Cookie", "sid=novo; Path=/"));

    PedidoHttp atrasado;
    atrasado.endereco = cenario.cliente.endereco_do_site() + "/api/account/overview";
    const auto r = cenario.cliente.enviar(atrasado);
    ASSERT_FALSE(r.falha) << r.falha->descricao;
    // The request itself succeeded and its answer carried two cookies. They belong to the
    // generation the request started in, so the current jar stays empty.
    EXPECT_TRUE(cenario.jarra->listar().empty());

    // The next request carries none of it, through either client.
    PedidoHttp eco;
    eco.endereco = cenario.cliente.endereco_do_site() + "/eco";
    ASSERT_FALSE(cenario.cliente.enviar(eco).falha);
    ASSERT_FALSE(cenario.sem_redirecionamento.enviar(eco).falha);
    for (const auto& p : cenario.site.pedidos("GET", "/eco")) {
        // The streamed text is evaluated only when the check fails, that is, when the header
        // exists and can be dereferenced.
        EXPECT_FALSE(p.cabecalho("Cookie")) << *p.cabecalho("Cookie");
    }
    // A save of the new generation holds nothing of the old session...
    ASSERT_TRUE(tentar_guardar_sessao(no_site));
    EXPECT_EQ(cofre.item(chave), "[]\n");
    // ...and a sign-in after the sign-out is kept as usual.
    PedidoHttp entrar;
    entrar.endereco = cenario.cliente.endereco_do_site() + "/entrar";
    ASSERT_FALSE(cenario.cliente.enviar(entrar).falha);
    ASSERT_TRUE(tentar_guardar_sessao(no_site));
    EXPECT_EQ(nomes(recarregar()), std::vector<std::string>{"sid"});
    // Three values were possible for sid; novo shows that neither the old one nor the late one was
    // kept.
    EXPECT_EQ(cenario.jarra->listar().at(0).valor, "novo");
}

// Many requests and sign-outs at once: every request keeps its own generation alive until
// its handle is gone (run under the sanitizers, this catches a share freed too early).
TEST_F(Sessao, SaidasDuranteMuitosPedidos) {
    teste::CenarioSite cenario;
    ArmazemSessao no_site(*cenario.jarra, cofre, marcador);
    cenario.site.rota("GET", "/eco",
                      teste::RespostaFalsa::json("{}").com("Set-Cookie", "n=1; Path=/"));
    std::vector<std::thread> pedidos;
    for (int i = 0; i < 8; ++i) {
        pedidos.emplace_back([&] {
            for (int j = 0; j < 5; ++j) {
                PedidoHttp eco;
                eco.endereco = cenario.cliente.endereco_do_site() + "/eco";
                (void)cenario.cliente.enviar(eco);
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        esquecer_sessao(no_site);
        (void)cenario.jarra->listar();
    }
    for (auto& t : pedidos) {
        t.join();
    }
    // The last request may finish after the twentieth sign-out and rightly leave its cookie, so
    // one more sign-out is needed once the threads are joined.
    esquecer_sessao(no_site);
    EXPECT_TRUE(cenario.jarra->listar().empty());
}

TEST(CaminhoSessao, SobHomeOuNaPastaTemporaria) {
    teste::HomeTemporario home; // puts the real HOME back afterwards
    EXPECT_EQ(caminho_arquivo_sessao(), home.caminho() / "Library" / "Application Support" /
                                            "Vantorell" / "App" / "sessao.bin");
    ::unsetenv("HOME");
    // Without HOME the path moves under the temporary folder and drops the Library and Application
    // Support levels.
    EXPECT_EQ(caminho_arquivo_sessao(), home.temporaria() / "Vantorell/App/sessao.bin");
}

} // namespace
} // namespace vantorell
