/*
 * Calls the page's commands by name through the real table and dispatcher, and checks the exact
 * JSON, the thread that answers and what is left of the session. A test first adjusts the settings
 * and the host lister, registers a state if the command needs one, sets routes on the fake site,
 * and only then makes its first call, because that call builds the table from the settings of the
 * moment. Answers arrive through a recorder that the call helper waits on. A saved session shows
 * in two places that must agree: an item in the in-memory vault and a marker file under the
 * temporary home.
 */
#include "api/sessao.hpp"
#include "apoio/casca_gravadora.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"
#include "comum/json_escrita.hpp"
#include "estado_teste.hpp"
#include "lib/comandos_quadro.hpp"
#include "lib/contexto_casca.hpp"
#include "lib/idioma.hpp"
#include "lib/mensagens.hpp"
#include "painel/fila.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorell {
namespace {

using teste::chamada_gravada;
using teste::RespostaDada;
using teste::RespostaGravadora;
namespace fs = std::filesystem;

// The frame commands through the real table and dispatcher, against the fake site.
class ComandosQuadro : public ::testing::Test {
protected:
    ComandosQuadro() {
        configuracao_ = site_.configuracao();
        // Bounds the case where the site stays silent: the request gives up after two seconds and
        // the command reports offline.
        configuracao_.limite_pedido = std::chrono::seconds(2);
        // The all-users folders and the programs folder hang from here, never from "/".
        configuracao_.raiz_sistema = raiz_.caminho();
    }

    // Registers a state for the current settings.
    Estado& registrar() {
        // The state takes the settings as they are now, so a test that changes them does so before
        // calling this.
        auto criado = teste::criar_estado_de_teste(configuracao_, caminho_arquivo_sessao());
        cofre_ = criado.cofre;
        // Taken before the move below. Moving the owning pointer does not move the object, so the
        // reference stays good while `estados_` holds it.
        Estado& estado = *criado.estado;
        estados_.registrar(std::move(criado.estado));
        return estado;
    }

    // Built on first use and then kept. Later changes to `configuracao_` or `hosts_` do not reach
    // it, whereas a state may still be registered afterwards because the registry is passed by
    // pointer.
    std::vector<Comando>& tabela() {
        if (tabela_.empty()) {
            auto ambiente = std::make_shared<AmbienteComandos>();
            ambiente->configuracao = configuracao_;
            ambiente->estados = &estados_;
            ambiente->listar_hosts_abertos = hosts_;
            tabela_ = tabela_de_comandos(ambiente);
        }
        return tabela_;
    }

    // Dispatches one command and waits for its answer, which may come from another thread after
    // the dispatcher has returned; the recorder is shared for that reason. A command must answer
    // exactly once.
    RespostaDada chamar(std::string nome, nlohmann::json args = nlohmann::json::object()) {
        auto resposta = std::make_shared<RespostaGravadora>();
        EXPECT_TRUE(
            despachar_comando(tabela(), tempo_, chamada_gravada(nome, std::move(args), resposta)))
            << nome;
        auto dada = resposta->esperar();
        EXPECT_TRUE(dada.has_value()) << nome;
        EXPECT_EQ(resposta->respostas().size(), 1u) << nome;
        return dada.value_or(RespostaDada{});
    }

    // Needs a registered state, since the vault pointer is null until then.
    [[nodiscard]] bool sessao_guardada() const {
        return cofre_->item(montar_consulta_da_sessao()).has_value();
    }

    teste::HomeTemporario home_;
    teste::PastaTemporaria raiz_;
    teste::SiteFalso site_;
    Configuracao configuracao_;
    EstadosGerenciados estados_;
    ListarHostsAbertos hosts_;
    // Borrowed from the registered state, which owns the vault.
    CofreMemoria* cofre_ = nullptr;
    std::vector<Comando> tabela_;
    // Last: its threads end before anything they use.
    TempoDeExecucao tempo_;
};

TEST_F(ComandosQuadro, SoOsComandosQueExistemSaoConhecidos) {
    std::vector<std::string> nomes;
    for (const Comando& c : tabela()) {
        nomes.push_back(c.nome);
    }
    // Compares the whole list in order, so adding, removing or moving a command has to be
    // reflected here.
    EXPECT_EQ(nomes, (std::vector<std::string>{
                         "idioma", "inicio", "login_site_iniciar", "login_site_consultar",
                         "login_site_cancelar", "sair", "listar", "estado_fila", "avisos_pendentes",
                         "app_procurar_atualizacao", "app_instalar_atualizacao", "instalar",
                         "desinstalar", "voltar_versao", "migrar", "diagnostico"}));
    // Each one is a command the page is allowed to call.
    for (const std::string& nome : nomes) {
        EXPECT_NE(std::ranges::find(comandos_do_app(), nome), comandos_do_app().end()) << nome;
    }
    // Names match exactly: a capital letter or a trailing space is enough for the dispatcher to
    // turn the call down.
    for (const std::string nome : {"comando_inexistente", "Idioma", "idioma "}) {
        auto r = std::make_shared<RespostaGravadora>();
        EXPECT_FALSE(despachar_comando(tabela(), tempo_, chamada_gravada(nome, {}, r))) << nome;
    }
}

TEST_F(ComandosQuadro, DiagnosticoResponde) {
    registrar();
    site_.rota("GET", "/api/health", teste::RespostaFalsa::json("{}"));
    // A 401 here is not a failure of the report; it is what makes the line say that no account is
    // signed in, while the health route makes the site reachable.
    site_.rota("GET", "/api/account/overview", teste::RespostaFalsa::json("{}", 401));
    const RespostaDada r = chamar("diagnostico");
    ASSERT_TRUE(r.resolvida) << r.json;
    EXPECT_NE(r.thread, std::this_thread::get_id());
    const std::string relatorio = nlohmann::json::parse(r.json).get<std::string>();
    EXPECT_TRUE(relatorio.starts_with("Vantorell App 0.1.5 \u2014 diagnostico de ")) << relatorio;
    EXPECT_NE(relatorio.find("\nSite alcancavel: sim \u00b7 Conta logada: nao\n"),
              std::string::npos)
        << relatorio;
    EXPECT_EQ(site_.pedidos("GET", "/api/health").size(), 1u);
}

TEST_F(ComandosQuadro, InstalarLeOSlugAntesDeQualquerPasso) {
    registrar();
    // Argument errors are rejected as a plain JSON string, before the body runs. Errors from the
    // body are objects with a message and a code.
    RespostaDada r = chamar("instalar");
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(r.json, escrever_json(nlohmann::json(
                          "invalid args `slug` for command `instalar`: command instalar missing "
                          "required key slug")));
    // A value of the wrong type is named in the text, here the integer 5.
    r = chamar("instalar", {{"slug", 5}});
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(r.json,
              escrever_json(nlohmann::json("invalid args `slug` for command `instalar`: "
                                           "invalid type: integer `5`, expected a string")));
    // A valid key runs the body, whatever else the call carries; the slug rule answers here.
    r = chamar("instalar", {{"slug", "Painel"}, {"outra", true}});
    // The capital P breaks the slug rule, so the body itself refuses, off the calling thread and
    // before any request to the site.
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(r.json, escrever_json(erro_em_json(erro_de_texto(traduzir("Produto inválido.")))));
    EXPECT_NE(r.thread, std::this_thread::get_id());
    EXPECT_TRUE(site_.pedidos().empty());
}

TEST_F(ComandosQuadro, MigrarLeOSlugAntesDeQualquerPasso) {
    registrar();
    RespostaDada r = chamar("migrar");
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(r.json, escrever_json(nlohmann::json(
                          "invalid args `slug` for command `migrar`: command migrar missing "
                          "required key slug")));
    // The slash makes this an invalid slug. It passes the argument reading as a string and is
    // refused by the body.
    r = chamar("migrar", {{"slug", "a/b"}});
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(r.json, escrever_json(erro_em_json(erro_de_texto(traduzir("Produto inválido.")))));
    EXPECT_NE(r.thread, std::this_thread::get_id());
    EXPECT_TRUE(site_.pedidos().empty());
}

TEST_F(ComandosQuadro, RapidosRodamNaThreadQueChama) {
    registrar();
    // These answer before the dispatcher returns, on the thread that called it. Moving one of them
    // to a task would break this check.
    for (const std::string nome :
         {"idioma", "login_site_cancelar", "estado_fila", "avisos_pendentes"}) {
        const RespostaDada r = chamar(nome);
        EXPECT_TRUE(r.resolvida) << nome;
        EXPECT_EQ(r.thread, std::this_thread::get_id()) << nome;
    }
    site_.rota("GET", "/api/account/overview", teste::RespostaFalsa::json("{}"));
    // These run as tasks, so the calling thread is not held while they work.
    for (const std::string nome : {"inicio", "sair"}) {
        const RespostaDada r = chamar(nome);
        EXPECT_TRUE(r.resolvida) << nome;
        EXPECT_NE(r.thread, std::this_thread::get_id()) << nome;
    }
}

TEST_F(ComandosQuadro, IdiomaDaOCodigoDoIdiomaAtual) {
    const RespostaDada r = chamar("idioma");
    // The expected value comes from the current language, as that depends on the machine; the next
    // check limits it to the three known codes.
    EXPECT_EQ(r.json, nlohmann::json(codigo_do_idioma(idioma_atual())).dump());
    EXPECT_TRUE(r.json == "\"pt\"" || r.json == "\"en\"" || r.json == "\"jp\"") << r.json;
}

TEST_F(ComandosQuadro, SemEstadoRegistradoACascaRecusaComTexto) {
    // No state is registered in this test. The refusal must be a text naming the argument and the
    // command, not a crash, and the site must not be contacted.
    for (const std::string nome : {"inicio", "login_site_cancelar", "sair", "avisos_pendentes"}) {
        const RespostaDada r = chamar(nome);
        EXPECT_FALSE(r.resolvida) << nome;
        EXPECT_EQ(r.json,
                  nlohmann::json("no managed state for argument `estado` of command `" + nome + "`")
                      .dump());
    }
    EXPECT_TRUE(site_.pedidos().empty());
    // These two need no state.
    EXPECT_TRUE(chamar("idioma").resolvida);
    EXPECT_TRUE(chamar("estado_fila").resolvida);
}

TEST_F(ComandosQuadro, AvisosPendentesEsvaziaNaOrdem) {
    Estado& estado = registrar();
    estado.avisos_em_espera.acrescentar(Aviso{"painel-a", "A versão 2 não abriu.", "voltou"});
    // The quotes inside this text check that the answer is escaped properly.
    estado.avisos_em_espera.acrescentar(
        Aviso{"painel-b", "Instalada, \"mas\" sem sinal.", "sem_batimento"});
    EXPECT_EQ(
        chamar("avisos_pendentes").json,
        R"([{"slug":"painel-a","texto":"A versão 2 não abriu.","tipo":"voltou"},)"
        R"({"slug":"painel-b","texto":"Instalada, \"mas\" sem sinal.","tipo":"sem_batimento"}])");
    // Reading takes the notices out, so a second call finds none; one added later is delivered by
    // itself.
    EXPECT_EQ(chamar("avisos_pendentes").json, "[]");
    estado.avisos_em_espera.acrescentar(Aviso{"c", "t", "falhou_voltar"});
    EXPECT_EQ(chamar("avisos_pendentes").json,
              R"([{"slug":"c","texto":"t","tipo":"falhou_voltar"}])");
}

TEST_F(ComandosQuadro, LoginSiteCancelarEsqueceOPendenteSemFalarComOSite) {
    Estado& estado = registrar();
    // Cancelling with nothing pending is not an error and gives the same null.
    EXPECT_EQ(chamar("login_site_cancelar").json, "null");
    EXPECT_FALSE(estado.login_pendente.copiar().has_value());

    // Puts a pending sign-in in place directly, so that the absence of requests at the end covers
    // the cancel alone.
    estado.login_pendente.substituir(
        PedidoLogin{"req", "segredo", "ABCD", "/app/autorizar?c=x", 600, 5});
    const RespostaDada r = chamar("login_site_cancelar");
    EXPECT_TRUE(r.resolvida);
    EXPECT_EQ(r.json, "null");
    EXPECT_FALSE(estado.login_pendente.copiar().has_value());
    EXPECT_TRUE(site_.pedidos().empty());
}

TEST_F(ComandosQuadro, EstadoFilaSemArquivoNemHosts) {
    // Makes sure the temporary home starts without a queue file, so the empty list below comes
    // from a missing file and not from an empty one.
    ASSERT_FALSE(fs::exists(arquivo_da_fila()));
    EXPECT_EQ(chamar("estado_fila").json, R"({"fila":[],"hostsAbertos":[]})");
}

TEST_F(ComandosQuadro, EstadoFilaComFilaEHosts) {
    // The middle entry breaks the slug rule and is dropped on reading; the two valid ones keep
    // their order.
    teste::escrever_arquivo(arquivo_da_fila(), R"(["painel-a","Ruim","painel-b"])");
    // Set before the first call, because the table takes its copy of the lister then.
    hosts_ = [] {
        return std::vector<std::string>{"Adobe Premiere Pro 2025"};
    };
    EXPECT_EQ(chamar("estado_fila").json,
              R"({"fila":["painel-a","painel-b"],"hostsAbertos":["Adobe Premiere Pro 2025"]})");
}

// A loopback port that nothing listens on.
std::uint16_t porta_fechada() {
    // The address is zeroed, so binding asks for port 0 and the system picks a free one, which is
    // then read back. The socket never listens and is closed at the end, so connections to that
    // port are refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        std::abort();
    }
    ::close(s);
    // The port is kept in network byte order and has to be converted before it goes into the
    // settings text.
    return ntohs(a.sin_port);
}

// Calls the function directly instead of going through the table, so each case can have a state
// and a home of its own.
TEST_F(ComandosQuadro, InicioConformeARespostaDoSite) {
    struct Caso {
        std::string nome;
        teste::RespostaFalsa resposta;
        std::string esperado; // after "site"
        // Whether the session must be in both the vault and the marker file afterwards.
        bool guardada;
    };
    // Three outcomes: a readable success saves the session, with or without an e-mail; an error
    // status gives no e-mail but still counts as online; an unreadable body or no answer counts as
    // offline. The 401 case carries an e-mail in its body, which must be ignored.
    const Caso casos[] = {
        {"com e-mail", teste::RespostaFalsa::json(R"({"email":"ana@exemplo.com.br","canais":{}})"),
         R"("email":"ana@exemplo.com.br","offline":false})", true},
        {"sem e-mail", teste::RespostaFalsa::json("{}"), R"("email":null,"offline":false})", true},
        {"e-mail nulo", teste::RespostaFalsa::json(R"({"email":null})"),
         R"("email":null,"offline":false})", true},
        {"ninguém entrou", teste::RespostaFalsa::json(R"({"email":"x@y.z"})", 401),
         R"("email":null,"offline":false})", false},
        {"erro do site", teste::RespostaFalsa::json(R"({"error":"quebrou"})", 500),
         R"("email":null,"offline":false})", false},
        {"corpo ilegível", teste::RespostaFalsa::json("<html>"), R"("email":null,"offline":true})",
         false},
        {"sem resposta",
         [] {
             teste::RespostaFalsa r = teste::RespostaFalsa::json("{}");
             // The request gets no answer and ends at the two-second limit.
             r.entrega = teste::Entrega::silencio;
             return r;
         }(),
         R"("email":null,"offline":true})", false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Comes before the session path is asked for, and is new for each case, so a marker file
        // written by one case cannot satisfy the next.
        teste::HomeTemporario home;
        EstadosGerenciados estados;
        auto criado = teste::criar_estado_de_teste(configuracao_, caminho_arquivo_sessao());
        CookieGuardado sessao{"sid", "abc", "/", true, "site.test", true, true, true, std::nullopt};
        // The result counts the cookies the jar refused, so zero means that this one went in.
        ASSERT_EQ(criado.estado->cookies->substituir({sessao}), 0u);
        site_.rota("GET", "/api/account/overview", caso.resposta);
        // Clears the earlier cases' requests, so the count of one below belongs to this case.
        site_.esquecer_pedidos();

        const DadosInicio dados = inicio(*criado.estado, configuracao_);
        EXPECT_EQ(escrever_json(dados_inicio_em_json(dados)),
                  R"({"versaoApp":"0.1.5","site":")" + site_.endereco() + "\"," + caso.esperado);
        EXPECT_EQ(criado.cofre->item(montar_consulta_da_sessao()).has_value(), caso.guardada);
        EXPECT_EQ(teste::ler_arquivo(caminho_arquivo_sessao()).has_value(), caso.guardada);
        // Only an answered case checks the request itself: one call, carrying the cookie from the
        // jar.
        if (caso.resposta.entrega == teste::Entrega::normal) {
            const auto pedidos = site_.pedidos("GET", "/api/account/overview");
            ASSERT_EQ(pedidos.size(), 1u);
            EXPECT_EQ(pedidos[0].cookie("sid"), "abc");
        }
    }
}

// listar through the table: a task off the calling thread, its answer the list's JSON, and a
// site error a rejection with the site's text and code.
TEST_F(ComandosQuadro, ListarPeloDespachante) {
    hosts_ = [] {
        return std::vector<std::string>{"After Effects"};
    };
    // Nobody is signed in, and the list must still resolve, with `logado` false and the catalogue
    // read.
    site_.rota("GET", "/api/account/overview", teste::RespostaFalsa::json("{}", 401));
    site_.rota("GET", "/api/app/catalogo",
               teste::RespostaFalsa::json(R"({"extensoes":[],"efeitos":[]})"));
    registrar();
    const RespostaDada r = chamar("listar");
    EXPECT_TRUE(r.resolvida);
    EXPECT_NE(r.thread, std::this_thread::get_id());
    EXPECT_EQ(
        r.json,
        R"({"logado":false,"offline":false,"itens":[],"hostsAbertos":["After Effects"],"semCatalogo":false})");

    // The same route now fails with a status other than 401, which must reject the whole list
    // instead of returning it as signed out.
    site_.rota("GET", "/api/account/overview",
               teste::RespostaFalsa::json(R"({"error":"Fora do ar.","code":"manutencao"})", 503));
    const RespostaDada erro = chamar("listar");
    EXPECT_FALSE(erro.resolvida);
    const std::string corpo = R"({"error":"Fora do ar.","code":"manutencao"})";
    // The expected text goes through the same error conversion as the command.
    EXPECT_EQ(erro.json, escrever_json(erro_em_json(
                             erro_de_api(erro_de_resposta(503, std::string_view(corpo))))));
    // Checks the code literally as well, since the comparison above would still pass if the
    // conversion lost it on both sides.
    EXPECT_NE(erro.json.find(R"("codigo":"manutencao")"), std::string::npos);
}

TEST_F(ComandosQuadro, InicioComAPortaRecusadaFicaOffline) {
    // Sends connections for `site.test:443` to a local port with no listener, so the connection is
    // refused at once. It is set before the state and the table are made, as both are built from
    // the settings.
    configuracao_.conectar_a = {"site.test:443:127.0.0.1:" + std::to_string(porta_fechada())};
    registrar();
    const RespostaDada r = chamar("inicio");
    EXPECT_TRUE(r.resolvida);
    EXPECT_EQ(r.json, R"({"versaoApp":"0.1.5","site":")" + site_.endereco() +
                          R"(","email":null,"offline":true})");
    // Being offline confirms nothing about the account, so nothing is saved.
    EXPECT_FALSE(sessao_guardada());
}

TEST_F(ComandosQuadro, InicioPelaTabelaGuardaASessao) {
    registrar();
    site_.rota("GET", "/api/account/overview",
               teste::RespostaFalsa::json(R"({"email":"b@c.d"})")
                   .com("Set-Cookie", "sid=novo; Path=/; Secure; HttpOnly"));
    const RespostaDada r = chamar("inicio");
    EXPECT_TRUE(r.resolvida);
    EXPECT_EQ(r.json, R"({"versaoApp":"0.1.5","site":")" + site_.endereco() +
                          R"(","email":"b@c.d","offline":false})");
    // The saved session is the jar as it stood after the answer.
    const auto texto = cofre_->item(montar_consulta_da_sessao());
    ASSERT_TRUE(texto);
    // The value set by this very answer must be in the vault, which shows that saving happens
    // after the cookie enters the jar.
    EXPECT_NE(texto->find("novo"), std::string::npos);
    // The file holds only the fixed marker text; the cookies themselves are in the vault.
    EXPECT_EQ(teste::ler_arquivo(caminho_arquivo_sessao()), std::string(kConteudoMarcadorSessao));
}

TEST_F(ComandosQuadro, InicioNaoDesfazUmaSaidaFeitaDuranteOPedido) {
    Estado& estado = registrar();
    // The sign-out lands while the account request is out; its answer still sets a cookie.
    site_.rota("GET", "/api/account/overview", [&estado](const teste::PedidoRecebido&) {
        // Runs inside the site's handler, before the answer leaves, so the sign-out falls between
        // the request and the save. The successful answer and its cookie must not bring the
        // session back.
        esquecer_sessao(estado.sessao);
        return teste::RespostaFalsa::json(R"({"email":"b@c.d"})")
            .com("Set-Cookie", "sid=velho; Path=/; Secure; HttpOnly");
    });
    const RespostaDada r = chamar("inicio");
    EXPECT_TRUE(r.resolvida);
    EXPECT_FALSE(sessao_guardada());
    EXPECT_FALSE(teste::ler_arquivo(caminho_arquivo_sessao()).has_value());
}

TEST_F(ComandosQuadro, EntradaPeloSiteDeIniciarACancelar) {
    Estado& estado = registrar();
    // Nothing pending: expired, without asking the site.
    EXPECT_EQ(chamar("login_site_consultar").json, R"({"estado":"expirado"})");
    EXPECT_TRUE(site_.pedidos().empty());

    site_.rota(
        "POST", "/api/app/auth/start",
        teste::RespostaFalsa::json(R"({"requestId":"r1","pollSecret":"s1","userCode":"ABCD",)"
                                   R"("verifyPath":"/app/autorizar?c=ABCD","expiresIn":600,)"
                                   R"("interval":5})"));
    const RespostaDada iniciado = chamar("login_site_iniciar");
    ASSERT_TRUE(iniciado.resolvida) << iniciado.json;
    const nlohmann::json valor = nlohmann::json::parse(iniciado.json);
    // The site's `userCode` reaches the page as `codigo`.
    EXPECT_EQ(valor["codigo"], "ABCD");
    EXPECT_TRUE(estado.login_pendente.copiar().has_value());

    // A 202 means the user has not decided yet, so the command reports it as pending and not as an
    // error.
    site_.rota("POST", "/api/app/auth/poll", teste::RespostaFalsa::json("{}", 202));
    EXPECT_EQ(chamar("login_site_consultar").json, R"({"estado":"pendente"})");

    EXPECT_EQ(chamar("login_site_cancelar").json, "null");
    // The sign-in survived the poll and is gone only after the cancel.
    EXPECT_FALSE(estado.login_pendente.copiar().has_value());
}

TEST_F(ComandosQuadro, FalhaDoSiteChegaComoErroComando) {
    registrar();
    // A refusal with both a text and a code, to follow each of them into the rejection.
    site_.rota("POST", "/api/app/auth/start",
               teste::RespostaFalsa::json(R"({"error":"Muitos pedidos.","code":"limite"})", 429));
    const RespostaDada recusado = chamar("login_site_iniciar");
    EXPECT_FALSE(recusado.resolvida);
    const nlohmann::json erro = nlohmann::json::parse(recusado.json);
    // The site's code is passed on; the status is not.
    EXPECT_EQ(erro["codigo"], "limite");
    EXPECT_TRUE(erro["mensagem"].is_string());
    // Exactly two fields, so an extra one such as the status would fail here.
    EXPECT_EQ(erro.size(), 2u);
    // Field order is checked on the raw text, because parsing does not keep it; `{"codigo":` is
    // exactly ten characters.
    EXPECT_EQ(recusado.json.substr(0, 10), R"({"codigo":)");
}

} // namespace
} // namespace vantorell
