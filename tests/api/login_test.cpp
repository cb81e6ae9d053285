/*
 * Tests the whole sign-in flow against a fake site: starting a request, polling until it is
 * approved or expired, and cancelling it. LoginPendente is the state shared by these calls: a
 * successful start fills it, a poll reads it to know what to ask, and an approval, an expiry or a
 * cancel empties it. An approval also triggers a session save, observed either through a recording
 * function or through a real ArmazemSessao over an in-memory vault. Most tests script the site's
 * answers first, then make the calls in order and count the requests that really reached the site.
 */
#include "api/login.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "cenario_site.hpp"
#include "comum/json_escrita.hpp"
#include "lib/mensagens.hpp"
#include "plataforma/cofre_memoria.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

using teste::CenarioSite;
using teste::consulta_aprovada;
using teste::consulta_expirada;
using teste::consulta_pendente;
using teste::inicio_de_login;
using teste::RespostaFalsa;
using Estado = RespostaConsulta::Estado;

constexpr std::string_view kInicio = "/api/app/auth/start";
constexpr std::string_view kConsulta = "/api/app/auth/poll";

// Counts the session saves and what the jar held at each one.
struct Salvamentos {
    std::shared_ptr<JarraCookies> jarra;
    // One entry for each save, so its size is the number of saves and each entry shows the jar at
    // that moment.
    std::vector<std::vector<CookieGuardado>> vistos;
    // The returned function keeps a pointer to this object, so the object must stay in place for
    // as long as the function may be called.
    GuardarSessao funcao() {
        return [this] {
            vistos.push_back(jarra->listar());
        };
    }
};

// Turns one poll into text so that answers and failures fit in the same table column. The JSON
// form starts with a brace, so it cannot be confused with a text starting with erro.
std::string consultar_json(const CenarioSite& c, LoginPendente& pendente, Salvamentos& s) {
    const auto r = login_site_consultar(c.cliente, pendente, s.funcao());
    if (!r) {
        return "erro: " + r.error().mensagem;
    }
    return escrever_json(para_json(*r));
}

TEST(LoginSite, IniciarGuardaOPedidoEResponde) {
    CenarioSite c;
    // The path holds a raw space, which must appear unchanged both in the address for the page and
    // in the stored record.
    teste::rotas_de_login(c.site, {inicio_de_login("r1", "s1", "AB-12", "/app/autorizar?c=x y")},
                          {consulta_pendente()});
    LoginPendente pendente;
    const auto iniciado = login_site_iniciar(c.cliente, pendente, Idioma::en);
    ASSERT_TRUE(iniciado.has_value()) << iniciado.error().mensagem;
    EXPECT_EQ(escrever_json(para_json(*iniciado)),
              R"({"codigo":"AB-12","url":"https://site.test/en/app/autorizar?c=x y",)"
              R"("intervalo":5,"expiraEm":600})");
    // What copiar returns may be empty, so this comparison also fails when no record was stored.
    EXPECT_EQ(pendente.copiar(),
              (PedidoLogin{"r1", "s1", "AB-12", "/app/autorizar?c=x y", 600, 5}));

    const auto pedidos = c.site.pedidos("POST", kInicio);
    ASSERT_EQ(pedidos.size(), 1U);
    EXPECT_EQ(pedidos[0].corpo, "{}");
    EXPECT_EQ(pedidos[0].cabecalho("Content-Type"), "application/json");
}

TEST(LoginSite, EnderecoNoIdiomaDoProcesso) {
    CenarioSite c;
    // The one scripted start answer serves the three rounds below; what differs between them is
    // the language passed to the start.
    teste::rotas_de_login(c.site, {inicio_de_login("r", "s", "C")}, {consulta_pendente()});
    for (const auto& [idioma, esperado] : std::vector<std::pair<Idioma, std::string>>{
             {Idioma::pt, "https://site.test/pt/app/autorizar?c=abc"},
             {Idioma::en, "https://site.test/en/app/autorizar?c=abc"},
             {Idioma::jp, "https://site.test/jp/app/autorizar?c=abc"}}) {
        LoginPendente pendente;
        const auto iniciado = login_site_iniciar(c.cliente, pendente, idioma);
        ASSERT_TRUE(iniciado.has_value());
        EXPECT_EQ(iniciado->url, esperado);
    }
}

// Every failing start leaves an earlier pending sign-in exactly as it was.
TEST(LoginSite, IniciarQueFalhaNaoMexeNoPendente) {
    teste::PortaFechada fechada;
    CenarioSite c;
    // A refused path has a message of its own and no code, while a body that cannot be decoded is
    // reported as a network error.
    const std::string inesperado = traduzir("O site respondeu um endereço inesperado.");
    const std::string indecodificavel = traduzir_preencher("Sem conexão com o site ({e}).",
                                                           {{"e", "error decoding response body"}});
    // Changes one member of a good start answer. The value is parsed as JSON, so -1 goes in as a
    // number and null as a real null, not as strings.
    auto corpo_com = [](std::string_view membro, std::string_view valor) {
        nlohmann::ordered_json j =
            nlohmann::ordered_json::parse(inicio_de_login("r", "s", "C").corpo);
        j[std::string(membro)] = nlohmann::ordered_json::parse(valor);
        return RespostaFalsa::json(j.dump());
    };
    struct Caso {
        std::string nome;
        RespostaFalsa resposta;
        std::optional<std::string> mensagem;
        std::optional<std::string> codigo;
    };
    // The path cases pass the decoder and fail on the prefix check, the changed members fail in
    // the decoder, and the last two fail on the status. Together they stop a start at different
    // stages, each of which must come before the record is stored.
    const std::vector<Caso> casos = {
        {"caixa diferente", inicio_de_login("r", "s", "C", "/app/Autorizar?c=abc"), inesperado,
         std::nullopt},
        {"espaco antes", inicio_de_login("r", "s", "C", " /app/autorizar?c=abc"), inesperado,
         std::nullopt},
        {"16 bytes do prefixo", inicio_de_login("r", "s", "C", "/app/autorizar?c"), inesperado,
         std::nullopt},
        {"outro site", inicio_de_login("r", "s", "C", "https://outro.test/app/autorizar?c="),
         inesperado, std::nullopt},
        {"intervalo negativo", corpo_com("interval", "-1"), indecodificavel, "network"},
        {"prazo fracionario", corpo_com("expiresIn", "2.5"), indecodificavel, "network"},
        {"verifyPath nulo", corpo_com("verifyPath", "null"), indecodificavel, "network"},
        {"erro do site",
         RespostaFalsa::json(R"({"error":"Muitas tentativas.","code":"limite"})", 429),
         "Muitas tentativas.", "limite"},
        {"pagina HTML", RespostaFalsa::json("<html></html>", 500),
         traduzir_preencher("O site respondeu {status}.", {{"status", 500}}), std::nullopt},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        c.site.rota("POST", std::string(kInicio), caso.resposta);
        LoginPendente pendente;
        // Stands for an earlier sign-in that is still waiting; its id must still be there after
        // the failed start.
        pendente.substituir(PedidoLogin{"antigo", "segredo", "X", "/app/autorizar?c=1", 60, 2});
        const auto iniciado = login_site_iniciar(c.cliente, pendente, Idioma::pt);
        ASSERT_FALSE(iniciado.has_value());
        EXPECT_EQ(iniciado.error().mensagem, caso.mensagem);
        EXPECT_EQ(iniciado.error().codigo, caso.codigo);
        // Makes sure that there is a record before the next line reads a member through the arrow.
        ASSERT_TRUE(pendente.copiar().has_value());
        EXPECT_EQ(pendente.copiar()->requestId, "antigo");
    }

    Configuracao fora = c.configuracao;
    // Sends connections meant for site.test to the port held by fechada on the local machine, so
    // the request gets no answer from the fake site.
    fora.conectar_a = {"site.test:443:127.0.0.1:" + std::to_string(fechada.porta())};
    LoginPendente pendente;
    const auto sem_rede = login_site_iniciar(c.outro_cliente(fora), pendente, Idioma::pt);
    ASSERT_FALSE(sem_rede.has_value());
    EXPECT_EQ(sem_rede.error().codigo, "network");
    EXPECT_EQ(sem_rede.error().status, 0);
    // Nothing was pending before this start, and its failure must not leave a partly filled record
    // behind.
    EXPECT_FALSE(pendente.copiar().has_value());
}

// One answer of the site to a poll, and what follows for the answer, the pending sign-in and
// the session save.
TEST(LoginSite, TabelaDeEstadosDaConsulta) {
    CenarioSite c;
    struct Caso {
        std::string nome;
        RespostaFalsa resposta;
        std::string resposta_esperada;
        // An approval that can be read and a 410 end the request. The unreadable 200, the other
        // statuses and the refusals in this table keep it, so the page can poll again.
        bool continua_pendente;
        bool salvou;
    };
    // Success statuses are not taken as a group: 202 means still waiting, and 201 and 204 are
    // reported as errors with their number. The redirect is followed to a path without a route, so
    // the reported status is the 404 at its end and not the 302.
    const std::vector<Caso> casos = {
        {"202 pendente", consulta_pendente(), R"({"estado":"pendente"})", true, false},
        {"410 expirado", consulta_expirada(), R"({"estado":"expirado"})", false, false},
        {"200 com email", consulta_aprovada("ana@exemplo.test"),
         R"({"estado":"aprovado","email":"ana@exemplo.test"})", false, true},
        {"200 sem email", consulta_aprovada(std::nullopt), R"({"estado":"aprovado","email":""})",
         false, true},
        {"200 email nulo", RespostaFalsa::json(R"({"email":null})"),
         R"({"estado":"aprovado","email":""})", false, true},
        {"200 ilegivel", RespostaFalsa::json(R"({"email":5})"),
         "erro: " + traduzir_preencher("Sem conexão com o site ({e}).",
                                       {{"e", "error decoding response body"}}),
         true, false},
        {"201", RespostaFalsa::json("{}", 201),
         "erro: " + traduzir_preencher("O site respondeu {status}.", {{"status", 201}}), true,
         false},
        {"204", RespostaFalsa::json("", 204),
         "erro: " + traduzir_preencher("O site respondeu {status}.", {{"status", 204}}), true,
         false},
        {"403 com texto do site", RespostaFalsa::json(R"({"error":"Negado."})", 403),
         "erro: Negado.", true, false},
        {"302 seguido ate 404", RespostaFalsa::redirecionar("/nada"),
         "erro: " + traduzir_preencher("O site respondeu {status}.", {{"status", 404}}), true,
         false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The cases share one site and one jar, so cookies of an earlier case are cleared before
        // the next one.
        c.jarra->esvaziar();
        c.site.rota("POST", std::string(kConsulta), caso.resposta);
        LoginPendente pendente;
        pendente.substituir(PedidoLogin{"r9", "s9", "C", "/app/autorizar?c=", 600, 5});
        Salvamentos salvamentos{c.jarra, {}};
        EXPECT_EQ(consultar_json(c, pendente, salvamentos), caso.resposta_esperada);
        EXPECT_EQ(pendente.copiar().has_value(), caso.continua_pendente);
        // The exact count also catches a second save for the same approval.
        EXPECT_EQ(salvamentos.vistos.size(), caso.salvou ? 1U : 0U);
    }
}

TEST(LoginSite, AprovacaoGuardaASessaoComOCookieDoSite) {
    CenarioSite c;
    // The second argument is the cookie that the approval sets, which is what makes the saved jar
    // worth checking.
    teste::rotas_de_login(c.site, {inicio_de_login("r", "s", "C")},
                          {consulta_aprovada("a@b.test", "sid=abc123")});
    LoginPendente pendente;
    ASSERT_TRUE(login_site_iniciar(c.cliente, pendente, Idioma::pt).has_value());
    Salvamentos salvamentos{c.jarra, {}};
    ASSERT_EQ(consultar_json(c, pendente, salvamentos),
              R"({"estado":"aprovado","email":"a@b.test"})");
    // The save ran after the answer's cookie was in the jar.
    ASSERT_EQ(salvamentos.vistos.size(), 1U);
    ASSERT_EQ(salvamentos.vistos[0].size(), 1U);
    EXPECT_EQ(salvamentos.vistos[0][0].nome, "sid");
    EXPECT_EQ(salvamentos.vistos[0][0].valor, "abc123");
}

// With the session store: the approval writes the item and the marker; a store that refuses
// the save changes nothing for the page.
TEST(LoginSite, AprovacaoGravaNoArmazemDaSessao) {
    CenarioSite c;
    teste::PastaTemporaria pasta;
    // The accepting round and the refusing round expect the same answer for the page and differ
    // only in what is stored.
    for (const bool cofre_recusa : {false, true}) {
        SCOPED_TRACE(cofre_recusa ? "cofre recusa" : "cofre aceita");
        // Set again for each round so that both start from fresh scripted answers.
        teste::rotas_de_login(c.site, {inicio_de_login("r", "s", "C")},
                              {consulta_aprovada("a@b.test", "sid=xyz")});
        CofreMemoria cofre;
        if (cofre_recusa) {
            // Makes the vault answer the save with this error, as a system vault might when access
            // is denied.
            cofre.falhar_guardar(ErroCofre{CodigoCofre::falha, "recusado"});
        }
        // Each round has its own folder. With a shared one, the marker written in the accepting
        // round would still be there when the refusing round checks that none exists.
        const auto marcador = pasta.caminho() / (cofre_recusa ? "b" : "a") / "sessao.bin";
        ArmazemSessao armazem(*c.jarra, cofre, marcador);
        LoginPendente pendente;
        ASSERT_TRUE(login_site_iniciar(c.cliente, pendente, Idioma::pt).has_value());
        // This form takes the store itself instead of a save function, so the real saving code
        // runs.
        const auto r = login_site_consultar(c.cliente, pendente, armazem);
        ASSERT_TRUE(r.has_value()) << r.error().mensagem;
        EXPECT_EQ(escrever_json(para_json(*r)), R"({"estado":"aprovado","email":"a@b.test"})");
        // The approval uses up the request even when the vault refuses the save; polling again
        // would not bring the session back.
        EXPECT_FALSE(pendente.copiar().has_value());
        const auto item = cofre.item(montar_consulta_da_sessao());
        EXPECT_EQ(item.has_value(), !cofre_recusa);
        if (item) {
            // The item must contain the cookie that came with this approval, which shows that the
            // jar was already updated when it was saved.
            EXPECT_NE(item->find("sid=xyz"), std::string::npos) << *item;
        }
        // The marker follows the vault: it has its fixed content after a successful save, and the
        // file does not exist after a refused one.
        EXPECT_EQ(teste::ler_arquivo(marcador),
                  cofre_recusa ? std::nullopt
                               : std::optional<std::string>(kConteudoMarcadorSessao));
    }
}

// A sign-out while the poll is out: its approval is answered, but not saved.
TEST(LoginSite, SaidaDuranteAConsultaNaoEGuardada) {
    CenarioSite c;
    teste::PastaTemporaria pasta;
    CofreMemoria cofre;
    const auto marcador = pasta.caminho() / "sessao.bin";
    ArmazemSessao armazem(*c.jarra, cofre, marcador);
    teste::rotas_de_login(c.site, {inicio_de_login("r", "s", "C")}, {consulta_pendente()});
    LoginPendente pendente;
    ASSERT_TRUE(login_site_iniciar(c.cliente, pendente, Idioma::pt).has_value());
    // Replaces the poll route once the start is through. The handler runs while the client waits
    // for its answer, so the sign-out falls exactly between the sending of the poll and the
    // arrival of the approval.
    c.site.rota("POST", "/api/app/auth/poll", [&armazem](const teste::PedidoRecebido&) {
        esquecer_sessao(armazem);
        // This cookie reaches the client after the sign-out. Saving now would bring back a session
        // that the user has just ended.
        return teste::RespostaFalsa::json(R"({"email":"a@b.test"})")
            .com("Set-Cookie", "sid=velho; Path=/; Secure; HttpOnly");
    });
    const auto r = login_site_consultar(c.cliente, pendente, armazem);
    // The poll itself still succeeds; only the saving is held back.
    ASSERT_TRUE(r.has_value()) << r.error().mensagem;
    EXPECT_FALSE(cofre.item(montar_consulta_da_sessao()).has_value());
    EXPECT_FALSE(teste::ler_arquivo(marcador).has_value());
}

// A whole sign-in as the page drives it, with an earlier lifetime already over: the native
// side keeps no clock, so only the site's 410 ends the request.
TEST(LoginSite, SequenciaPendenteAprovadoDepoisNada) {
    CenarioSite c;
    // The two zeros are the lifetime and the interval sent by the site. The lifetime stays 0,
    // while the interval is raised to its minimum of 2.
    teste::rotas_de_login(c.site, {inicio_de_login("r1", "s1", "C", "/app/autorizar?c=1", 0, 0)},
                          {consulta_pendente(), consulta_pendente(), consulta_aprovada("x@y.z")});
    LoginPendente pendente;
    const auto iniciado = login_site_iniciar(c.cliente, pendente, Idioma::pt);
    ASSERT_TRUE(iniciado.has_value());
    EXPECT_EQ(iniciado->expiraEm, 0U);
    EXPECT_EQ(iniciado->intervalo, 2U);

    Salvamentos salvamentos{c.jarra, {}};
    // The lifetime was already 0 at the start, yet these polls still go to the site and get its
    // answer.
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"pendente"})");
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"pendente"})");
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"aprovado","email":"x@y.z"})");
    // The approval has emptied the pending record, so this fourth poll is answered without a
    // request. That is why the site counts 3 polls and there is one save.
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"expirado"})");
    EXPECT_EQ(c.site.pedidos("POST", kConsulta).size(), 3U);
    EXPECT_EQ(salvamentos.vistos.size(), 1U);
}

TEST(LoginSite, ExpiradoPeloSiteDepoisNaoPergunta) {
    CenarioSite c;
    teste::rotas_de_login(c.site, {inicio_de_login("r", "s", "C")},
                          {consulta_pendente(), consulta_expirada()});
    LoginPendente pendente;
    Salvamentos salvamentos{c.jarra, {}};
    // Before any start: answered without asking the site.
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"expirado"})");
    EXPECT_TRUE(c.site.pedidos("POST", kConsulta).empty());

    ASSERT_TRUE(login_site_iniciar(c.cliente, pendente, Idioma::pt).has_value());
    // From here two polls reach the site, the pending one and the 410. The last poll finds no
    // record and is answered locally with the same text, so the page sees no difference.
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"pendente"})");
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"expirado"})");
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"expirado"})");
    // Four polls were made in this test, but the first and the last had nothing pending, which
    // leaves two requests.
    EXPECT_EQ(c.site.pedidos("POST", kConsulta).size(), 2U);
}

TEST(LoginSite, DoisIniciosSeguidosValeOSegundo) {
    CenarioSite c;
    // The start answers are given out in order, so the first start gets r1 and the second gets r2.
    teste::rotas_de_login(c.site,
                          {inicio_de_login("r1", "s1", "C1"), inicio_de_login("r2", "s2", "C2")},
                          {consulta_pendente()});
    LoginPendente pendente;
    ASSERT_TRUE(login_site_iniciar(c.cliente, pendente, Idioma::pt).has_value());
    // Overwrites the record of the first start; there is one place for a pending request, not a
    // list.
    const auto segundo = login_site_iniciar(c.cliente, pendente, Idioma::pt);
    ASSERT_TRUE(segundo.has_value());
    EXPECT_EQ(segundo->codigo, "C2");
    Salvamentos salvamentos{c.jarra, {}};
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"pendente"})");
    const auto consultas = c.site.pedidos("POST", kConsulta);
    ASSERT_EQ(consultas.size(), 1U);
    // Holds the secret and the id of the second start, so nothing of r1 is left. The comparison is
    // by text and fixes the member order too.
    EXPECT_EQ(consultas[0].corpo, R"({"pollSecret":"s2","requestId":"r2"})");
    EXPECT_EQ(consultas[0].cabecalho("Content-Type"), "application/json");
}

// A start that lands while a poll is under way replaces the record, and the poll's 410 then
// clears the new one. The site answers the poll only after that start went through, so a poll
// that held the lock across its request would never get its answer.
TEST(LoginSite, InicioDuranteAConsultaESubstituidoEDepoisLimpo) {
    CenarioSite c;
    LoginPendente pendente;
    pendente.substituir(PedidoLogin{"r1", "s1", "C1", "/app/autorizar?c=1", 600, 5});
    std::optional<PedidoLogin> visto_durante;
    // Plays the part of a second start inside the site's answer: it replaces the record that the
    // running poll began with, and then tells that poll that its request has expired.
    c.site.rota("POST", std::string(kConsulta), [&](const teste::PedidoRecebido&) {
        pendente.substituir(PedidoLogin{"r2", "s2", "C2", "/app/autorizar?c=2", 600, 5});
        // Read back at once to prove that the replacement took effect while the poll was still
        // waiting, and not after it returned.
        visto_durante = pendente.copiar();
        return consulta_expirada();
    });
    Salvamentos salvamentos{c.jarra, {}};
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"expirado"})");
    ASSERT_TRUE(visto_durante.has_value());
    EXPECT_EQ(visto_durante->requestId, "r2");
    // The record is cleared without comparing ids: the 410 was for r1, but r2 is what was stored
    // by then, and it goes.
    EXPECT_FALSE(pendente.copiar().has_value());
    const auto consultas = c.site.pedidos("POST", kConsulta);
    ASSERT_EQ(consultas.size(), 1U);
    // The poll sent the values it had copied before the request, so the replacement did not change
    // what was asked.
    EXPECT_EQ(consultas[0].corpo, R"({"pollSecret":"s1","requestId":"r1"})");
}

TEST(LoginSite, CancelarEsqueceSemPerguntar) {
    CenarioSite c;
    teste::rotas_de_login(c.site, {inicio_de_login("r", "s", "C")}, {consulta_pendente()});
    LoginPendente pendente;
    // Without a stored record the checks after the cancel would pass for the wrong reason.
    ASSERT_TRUE(login_site_iniciar(c.cliente, pendente, Idioma::pt).has_value());
    // Takes the pending record alone and no client, so the site is not told about the cancel.
    login_site_cancelar(pendente);
    EXPECT_FALSE(pendente.copiar().has_value());
    Salvamentos salvamentos{c.jarra, {}};
    // To the page, a cancelled request looks the same as an expired one.
    EXPECT_EQ(consultar_json(c, pendente, salvamentos), R"({"estado":"expirado"})");
    EXPECT_TRUE(c.site.pedidos("POST", kConsulta).empty());
}

TEST(LoginSite, ConsultaSemRespostaMantemOPendente) {
    teste::PortaFechada fechada;
    CenarioSite c;
    Configuracao fora = c.configuracao;
    // Leads the client to a port other than the fake site's, so the poll ends without any answer.
    fora.conectar_a = {"site.test:443:127.0.0.1:" + std::to_string(fechada.porta())};
    LoginPendente pendente;
    pendente.substituir(PedidoLogin{"r", "s", "C", "/app/autorizar?c=", 600, 5});
    Salvamentos salvamentos{c.jarra, {}};
    // Called directly because consultar_json uses the scenario's own client, which does reach the
    // fake site.
    const auto r = login_site_consultar(c.outro_cliente(fora), pendente, salvamentos.funcao());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().codigo, "network");
    EXPECT_EQ(r.error().status, 0);
    // A lost connection says nothing about the request itself, so the record stays and a later
    // poll can still be approved.
    EXPECT_TRUE(pendente.copiar().has_value());
    EXPECT_TRUE(salvamentos.vistos.empty());
}

} // namespace
} // namespace vantorell
