/*
 * Builds the application with montar_app against a fake site, a temporary home and an in-memory
 * store, then checks what start-up reads, what the shell hooks do and how the process ends. Where
 * a saved session is needed, the fixture first writes it through the session code itself, so
 * start-up meets a real store entry and marker. The tests then look at the managed state directly
 * or go through the hooks of ganchos_do_app, with recorders in place of the shell and of the
 * command answers. Cases that must end the process run in a child process.
 */
#include "api/sessao.hpp"
#include "apoio/atualizador_roteiro.hpp"
#include "apoio/casca_gravadora.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"
#include "lib/app.hpp"
#include "lib/inicio_presenca.hpp"
#include "painel/fila.hpp"
#include "painel/pasta_do_app.hpp"
#include "plataforma/cofre_memoria.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

using teste::chamada_gravada;
using teste::RespostaGravadora;
namespace fs = std::filesystem;

constexpr std::int64_t agora_ms = 1'750'000'000'000; // 2025-06-15

// The braces fill CookieGuardado by position, so these values depend on the order of its fields.
// They must also pass the jar's filter, because cofre_com_sessao expects no cookie to be left out.
CookieGuardado cookie_de_sessao(std::string nome, std::optional<std::int64_t> expira_em) {
    return CookieGuardado{std::move(nome), "valor", "/", true, "site.test", true, true, true,
                          expira_em};
}

class App : public ::testing::Test {
protected:
    // A store that already holds a saved session with these cookies, and its marker.
    std::unique_ptr<CofreMemoria> cofre_com_sessao(const std::vector<CookieGuardado>& cookies) {
        // The jar here serves just for saving and dies with this function; what lasts is the
        // store's content and the marker file under the temporary home.
        auto cofre = std::make_unique<CofreMemoria>();
        JarraCookies jarra;
        EXPECT_EQ(jarra.substituir(cookies), 0u);
        ArmazemSessao armazem(jarra, *cofre, caminho_arquivo_sessao());
        EXPECT_TRUE(tentar_guardar_sessao(armazem).has_value());
        return cofre;
    }

    std::unique_ptr<Aplicacao> montar(std::unique_ptr<CofreMemoria> cofre) {
        // The raw pointer is taken before the move, which leaves cofre empty. The application owns
        // the store from then on, so cofre_ may be used just while that application lives.
        cofre_ = cofre.get();
        EntradasApp entradas;
        entradas.cofre = std::move(cofre);
        entradas.agora_em_ms = agora_ms;
        return montar_app(site_.configuracao(), std::move(entradas));
    }

    // The names keep the order listar gives, and the tests compare whole vectors, so order counts
    // as well as content.
    std::vector<std::string> nomes_na_jarra(Aplicacao& app) {
        std::vector<std::string> nomes;
        for (const auto& c : procurar_estado(app.estados).cookies->listar()) {
            nomes.push_back(c.nome);
        }
        return nomes;
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the fake site starts and until after it is gone.
    teste::HomeTemporario home_;
    teste::SiteFalso site_;
    CofreMemoria* cofre_ = nullptr;
};

TEST_F(App, PrimeiroInicioSemSessaoNaoTocaNoCofreNemNaRede) {
    auto app = montar(std::make_unique<CofreMemoria>());
    // A fresh home has no marker file, and without it the store must not even be asked.
    EXPECT_EQ(cofre_->leituras(), 0);
    EXPECT_TRUE(nomes_na_jarra(*app).empty());
    EXPECT_TRUE(site_.pedidos().empty());
    Estado& estado = procurar_estado(app->estados);
    EXPECT_EQ(estado.sessao.arquivo_sessao, caminho_arquivo_sessao());
    EXPECT_EQ(estado.sessao.arquivo_sessao,
              home_.caminho() / "Library/Application Support/Vantorell/App/sessao.bin");
    // Both clients share the state's one jar.
    EXPECT_EQ(estado.cliente.jarra(), estado.cookies);
    EXPECT_EQ(estado.cliente_sem_redirecionamento.jarra(), estado.cookies);
    EXPECT_TRUE(estado.cliente.opcoes().seguir_redirecionamentos);
    EXPECT_FALSE(estado.cliente_sem_redirecionamento.opcoes().seguir_redirecionamentos);
    EXPECT_NE(janela_configurada(app->contexto, "main"), nullptr);
}

TEST_F(App, SessaoGuardadaVoltaSemOsCookiesVencidos) {
    // Cookie expiry is in seconds while the clock is in milliseconds, hence the division: "velho"
    // gets 1749999940, a minute in the past, and "longo" 1750086400, a day ahead. "sid" has no
    // expiry and stays.
    auto cofre = cofre_com_sessao({cookie_de_sessao("sid", std::nullopt),
                                   cookie_de_sessao("velho", agora_ms / 1000 - 60),
                                   cookie_de_sessao("longo", agora_ms / 1000 + 86'400)});
    auto app = montar(std::move(cofre));
    EXPECT_EQ(nomes_na_jarra(*app), (std::vector<std::string>{"sid", "longo"}));
    EXPECT_TRUE(site_.pedidos().empty());
}

TEST_F(App, MarcadorDiferenteNaoCarregaNemPerguntaAoCofre) {
    // These are near misses of the marker: a newline added, another text, a space in front, and
    // nothing at all. The comparison has to be exact, without trimming.
    for (const std::string& marcador :
         {std::string(kConteudoMarcadorSessao) + "\n", std::string("vantorell-keychain-v2"),
          std::string(" ") + std::string(kConteudoMarcadorSessao), std::string()}) {
        auto cofre = cofre_com_sessao({cookie_de_sessao("sid", std::nullopt)});
        // This must come after cofre_com_sessao, which writes the right marker. The store still
        // holds a readable session, so the empty jar below is due to the marker alone.
        teste::escrever_arquivo(caminho_arquivo_sessao(), marcador);
        auto app = montar(std::move(cofre));
        EXPECT_EQ(cofre_->leituras(), 0) << marcador;
        EXPECT_TRUE(nomes_na_jarra(*app).empty()) << marcador;
    }
}

TEST_F(App, CofreQueRecusaDaJarraVazia) {
    auto cofre = cofre_com_sessao({cookie_de_sessao("sid", std::nullopt)});
    // The failure is set after the session was saved, so the marker matches and the store is
    // asked. One read is expected, with no second try, and the application is still built.
    cofre->falhar_ler(ErroCofre{CodigoCofre::indisponivel, "sem serviço"});
    auto app = montar(std::move(cofre));
    EXPECT_EQ(cofre_->leituras(), 1);
    EXPECT_TRUE(nomes_na_jarra(*app).empty());
}

TEST_F(App, GanchosLevamAoDespachanteEAoFechamento) {
    auto app = montar(std::make_unique<CofreMemoria>());
    GanchosCasca ganchos = ganchos_do_app(*app);

    auto desconhecido = std::make_shared<RespostaGravadora>();
    EXPECT_FALSE(ganchos.despachar(
        chamada_gravada("comando_inexistente", nlohmann::json::object(), desconhecido)));

    auto fila = std::make_shared<RespostaGravadora>();
    ASSERT_TRUE(ganchos.despachar(chamada_gravada("estado_fila", nlohmann::json::object(), fila)));
    // This answer is read without waiting, so estado_fila must answer before despachar returns;
    // "inicio" below is waited for with esperar.
    ASSERT_EQ(fila->respostas().size(), 1u);
    EXPECT_EQ(fila->respostas()[0].json, R"({"fila":[],"hostsAbertos":[]})");

    // A 401 means nobody is signed in, not that the site is out of reach, so the answer has a null
    // email and offline false.
    site_.rota("GET", "/api/account/overview", teste::RespostaFalsa::json("{}", 401));
    auto inicio = std::make_shared<RespostaGravadora>();
    ASSERT_TRUE(ganchos.despachar(chamada_gravada("inicio", nlohmann::json::object(), inicio)));
    const auto dada = inicio->esperar();
    ASSERT_TRUE(dada);
    EXPECT_EQ(dada->json, R"({"versaoApp":"0.1.5","site":")" + site_.endereco() +
                              R"(","email":null,"offline":false})");

    teste::CascaGravadora casca;
    EXPECT_TRUE(ganchos.ao_pedir_fechamento(casca));
    teste::escrever_arquivo(arquivo_da_fila(), R"(["painel-a"])");
    EXPECT_FALSE(ganchos.ao_pedir_fechamento(casca));
    // Both close requests used the same recorder, so a count of one also shows that the allowed
    // close sent no event.
    ASSERT_EQ(casca.eventos().size(), 1u);
    EXPECT_EQ(casca.eventos()[0].nome, "fila-segura");
}

TEST_F(App, PrepararInicioGravaAPresencaEIniciaOVigia) {
    auto app = montar(std::make_unique<CofreMemoria>());
    int vigias = 0;
    // The counter replaces the watcher before preparar runs, so no real one starts in this test.
    app->iniciar_vigia = [&](Aplicacao&, Casca&) {
        ++vigias;
    };
    teste::CascaGravadora casca;
    const auto exe = caminho_do_executavel();
    ASSERT_TRUE(exe);
    EXPECT_EQ(fs::path(*exe), fs::read_symlink("/proc/self/exe"));

    const std::string esperado =
        R"({"protocol":1,"exe":)" + nlohmann::json(*exe).dump() + R"(,"versao":"0.1.5"})";
    // The second round shows that a presence file already in place is replaced by the same text,
    // and that the watcher is started again on each call.
    for (int inicio = 0; inicio < 2; ++inicio) {
        ganchos_do_app(*app).preparar(casca);
        EXPECT_EQ(teste::ler_arquivo(pasta_do_app() / "presenca.json"), esperado);
    }
    EXPECT_EQ(vigias, 2);
    // Nothing else of the folder is touched: no temporary sibling stays behind.
    std::vector<std::string> arquivos;
    for (const auto& e : fs::directory_iterator(pasta_do_app())) {
        arquivos.push_back(e.path().filename().string());
    }
    EXPECT_EQ(arquivos, std::vector<std::string>{"presenca.json"});
}

TEST_F(App, PastaDoAppImpossivelNaoImpedeOVigia) {
    auto app = montar(std::make_unique<CofreMemoria>());
    // A file where the folder "Library" must be.
    teste::escrever_arquivo(home_.caminho() / "Library", "");
    int vigias = 0;
    app->iniciar_vigia = [&](Aplicacao&, Casca&) {
        ++vigias;
    };
    teste::CascaGravadora casca;
    preparar_inicio(*app, casca);
    EXPECT_EQ(vigias, 1);
    // The path runs through a regular file, which exists reports as not found instead of throwing.
    EXPECT_FALSE(fs::exists(pasta_do_app() / "presenca.json"));
}

TEST_F(App, ProgressoDaAtualizacaoVaiParaACascaDoInicio) {
    auto roteiro = std::make_shared<teste::RoteiroAtualizador>();
    roteiro->procura = std::optional<AtualizacaoApp>{
        AtualizacaoApp{"0.2.0", std::nullopt, "https://site.test/app", "assinatura"}};
    roteiro->pedacos = {10, 20};
    roteiro->total = 30;
    EntradasApp entradas;
    entradas.cofre = std::make_unique<CofreMemoria>();
    entradas.fabrica_atualizador = teste::fabrica_roteirizada(roteiro);
    auto app = montar_app(site_.configuracao(), std::move(entradas));
    const auto chamar = [&](std::string nome) {
        auto r = std::make_shared<teste::RespostaGravadora>();
        EXPECT_TRUE(ganchos_do_app(*app).despachar(
            teste::chamada_gravada(nome, nlohmann::json::object(), r)));
        return r->esperar().value_or(teste::RespostaDada{});
    };
    // Before the window exists there is nowhere to send progress; the install still runs.
    ASSERT_TRUE(chamar("app_procurar_atualizacao").resolvida);
    // The install does not resolve even though it runs through; the restart count at the end shows
    // that both installs got that far.
    EXPECT_FALSE(chamar("app_instalar_atualizacao").resolvida);
    teste::CascaGravadora casca;
    ganchos_do_app(*app).preparar(casca);
    ASSERT_TRUE(chamar("app_procurar_atualizacao").resolvida);
    EXPECT_FALSE(chamar("app_instalar_atualizacao").resolvida);
    const auto eventos = casca.eventos();
    // Both events come from the second install, one for each chunk. The received count adds up, so
    // the chunks of 10 and 20 give 30 of 30 in the last event.
    ASSERT_EQ(eventos.size(), 2u);
    EXPECT_EQ(eventos[1].nome, "progresso");
    EXPECT_EQ(eventos[1].payload,
              nlohmann::json::parse(
                  R"({"slug":"vantorell-app","fase":"baixando","recebidos":30,"total":30})"));
    EXPECT_EQ(roteiro->reinicios, 2);
    // Every updater is built with the site's endpoint alone.
    for (const auto& enderecos : roteiro->enderecos_de_cada_criacao) {
        // The double-brace fields are expected unfilled, since the address is compared as it was
        // handed to the updater factory.
        EXPECT_EQ(enderecos, std::vector<std::string>{site_.endereco() +
                                                      "/api/app/atualizacao?versao={{current_"
                                                      "version}}&alvo={{target}}-{{arch}}"});
    }
}

TEST(Presenca, TextoCompactoComOCaminhoEmUtf8) {
    EXPECT_EQ(texto_da_presenca("/opt/Vantorell App/bin/vantorell", "0.1.5"),
              R"({"protocol":1,"exe":"/opt/Vantorell App/bin/vantorell","versao":"0.1.5"})");
    // The byte 0xff is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD, while the quotes
    // are escaped. The literal is split after \xff because the b that follows is a hex digit and
    // would be read as part of the escape.
    EXPECT_EQ(texto_da_presenca("/tmp/a\xff"
                                "b/\"x\"",
                                "0.1.5"),
              "{\"protocol\":1,\"exe\":\"/tmp/a\xef\xbf\xbd"
              "b/\\\"x\\\"\",\"versao\":\"0.1.5\"}");
}

TEST(Presenca, SemExecutavelNadaEGravado) {
    teste::HomeTemporario home;
    gravar_presenca(std::nullopt, "0.1.5");
    EXPECT_FALSE(fs::exists(arquivo_de_presenca()));
}

// The fake site's threads are running: the child must start afresh instead of forking them.
class AppDeathTest : public App {
protected:
    AppDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(AppDeathTest, ExecutarAppTerminaComOStatusDaCasca) {
    // In this style the child runs the test from its start up to the death statement, so it makes
    // its own queue file. The empty queue lets the close request below succeed.
    teste::escrever_arquivo(arquivo_da_fila(), "[]");
    const Configuracao configuracao = site_.configuracao();
    // The shell stand-in drives the hooks the way the real one does, then ends its loop.
    auto casca_falsa = [](int status) {
        // The status is captured by value because the returned lambda is called after casca_falsa
        // has ended.
        return [status](const ContextoCasca& contexto, GanchosCasca ganchos) {
            if (janela_configurada(contexto, "main") == nullptr) {
                // 99 and 98 differ from the expected 0 and 1, so a hook that misbehaves in the
                // child shows up as a wrong exit status.
                return 99;
            }
            teste::CascaGravadora casca;
            ganchos.preparar(casca);
            auto r = std::make_shared<RespostaGravadora>();
            if (!ganchos.despachar(chamada_gravada("idioma", std::nullopt, r)) ||
                r->respostas().size() != 1 || !ganchos.ao_pedir_fechamento(casca)) {
                return 98;
            }
            return status;
        };
    };
    EXPECT_EXIT(executar_app(configuracao, casca_falsa(0)), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(executar_app(configuracao, casca_falsa(1)), ::testing::ExitedWithCode(1), "");
}

TEST_F(AppDeathTest, SegundoEstadoEncerraOProcesso) {
    EstadosGerenciados estados;
    // Each call makes a whole new state with its own jar, shared by its two clients, so the second
    // registration is refused for being second and not for reusing an object.
    auto criar = [&] {
        auto jarra = std::make_shared<JarraCookies>();
        const Configuracao c = site_.configuracao();
        return std::make_unique<Estado>(*criar_cliente(c, jarra),
                                        *criar_cliente_sem_redirecionamento(c, jarra), jarra,
                                        std::make_unique<CofreMemoria>(), caminho_arquivo_sessao());
    };
    estados.registrar(criar());
    EXPECT_DEATH(estados.registrar(criar()), "estado registrado duas vezes");
    EstadosGerenciados vazio;
    // A lookup without a registered state ends the process instead of giving back a null; the text
    // is matched against what the child writes to stderr.
    EXPECT_DEATH((void)procurar_estado(vazio), "estado do aplicativo ausente");
}

} // namespace
} // namespace vantorell
