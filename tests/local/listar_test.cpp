/*
 * Runs the whole listing command against a fake HTTPS site, temporary extension folders and a
 * fixed clock, then checks the resulting list and the requests the site received. The fixture
 * serves the account and version routes, and each test adds a catalog and, where needed, installed
 * copies or different answers. The account answer decides first: no usable answer means offline, a
 * 401 means logged out, and other site errors fail the command. The catalog is then joined with
 * the copies on disk, and each resulting item gets its own version lookup, whose failure becomes a
 * warning on that item. Site handlers run while the test waits, so the answers they share are kept
 * under a mutex.
 */
#include "apoio/cenario_cep.hpp"
#include "apoio/site_falso.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "comum/json_escrita.hpp"
#include "comum/json_estrito.hpp"
#include "lib/estado_teste.hpp"
#include "lib/mensagens.hpp"
#include "local/listar.hpp"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>

namespace vantorell {
namespace {

using namespace std::chrono_literals;
using teste::CenarioCep;
using teste::manifesto_cep;
using teste::PedidoRecebido;
using teste::RespostaFalsa;

// The fixed clock reading. Versions are signed with kAgora - 1000, which is the 1759999999000
// expected as publishedAt.
constexpr std::int64_t kAgora = 1'760'000'000'000;

// Returns the raw value of the first parameter with this name, without percent-decoding, or an
// empty string if there is none. For "product=painel&channel=stable" and "product" it gives
// "painel".
std::string parametro(const PedidoRecebido& p, std::string_view nome) {
    std::string_view resto = p.consulta;
    while (!resto.empty()) {
        const auto e = resto.find('&');
        const std::string_view par = resto.substr(0, e);
        // The "=" is part of the comparison, so a name that is only the beginning of a longer
        // parameter does not match.
        if (par.starts_with(std::string(nome) + "=")) {
            return std::string(par.substr(nome.size() + 1));
        }
        if (e == std::string_view::npos) {
            break;
        }
        resto.remove_prefix(e + 1);
    }
    return {};
}

// Builds the JSON by joining text without escaping, so arguments must not hold quotes or
// backslashes. The extra text lands just before the closing brace and must start with a comma if
// given.
std::string extensao_json(const std::string& slug, const std::string& nome,
                          const std::string& bundle, const std::string& extra = "") {
    return R"({"slug":")" + slug + R"(","nome":")" + nome + R"(","bundle":")" + bundle +
           R"(","resumo":"R )" + slug + R"(","hosts":["PPRO"],"plataformas":["mac"])" + extra + "}";
}

std::string catalogo_json(const std::vector<std::string>& extensoes) {
    std::string s = R"({"extensoes":[)";
    for (std::size_t i = 0; i < extensoes.size(); ++i) {
        // A comma goes before each entry but the first, so an empty vector gives a valid empty
        // array.
        s += (i ? "," : "") + extensoes[i];
    }
    return s + R"(],"efeitos":[]})";
}

// A site, two CEP folders and the state, with lookups that answer a signed version per
// product ("2.0.0" unless told otherwise).
class Listar : public ::testing::Test {
protected:
    // Members are built in declaration order, and this depends on it: the configuration reads the
    // folders and the site, and the state is created from the configuration. Moving a member in
    // the class can break the initialisation.
    Listar()
        : site_([] {
              teste::OpcoesSiteFalso o;
              // Leaves room for the 72 lookups that TodasAsConsultasAoMesmoTempo holds open at the
              // same moment; with fewer threads than that, its barrier could not fill.
              o.threads = 96;
              return o;
          }()),
          configuracao_([this] {
              Configuracao c = teste::configuracao_com_chave(site_);
              c.raiz_sistema = cep_.raiz();
              return c;
          }()),
          estado_(teste::criar_estado_de_teste(configuracao_, cep_.home() / "sessao")) {
        // The default account is logged in and renews the session cookie, which is why a
        // successful listing leaves one item in the vault.
        conta(RespostaFalsa::json(R"({"email":"a@b.test"})").com("Set-Cookie", "sessao=renovada"));
        // The product is looked up when the request arrives, so a test can still call versao after
        // the fixture is built.
        site_.rota("GET", "/api/v1/updates",
                   [this](const PedidoRecebido& p) { return versao_para(p); });
        site_.rota("GET", "/api/app/atualizacao-beta",
                   [this](const PedidoRecebido& p) { return versao_para(p); });
    }

    // Gives the answer a test registered for this product, or else a correctly signed "2.0.0".
    // Both version routes use it.
    RespostaFalsa versao_para(const PedidoRecebido& p) {
        const std::string produto = parametro(p, "product");
        {
            // Only the map access is locked. The answer is copied out before the lock is released,
            // and the default one is signed outside it, so parallel lookups do not queue behind
            // each other's signing.
            const std::lock_guard trava(trava_);
            if (auto it = respostas_.find(produto); it != respostas_.end()) {
                return it->second;
            }
        }
        return teste::versao_assinada(teste::claims_de_teste(produto, "2.0.0", kAgora - 1000));
    }

    void conta(RespostaFalsa r) { site_.rota("GET", "/api/account/overview", std::move(r)); }
    void catalogo(RespostaFalsa r) { site_.rota("GET", "/api/app/catalogo", std::move(r)); }
    void versao(const std::string& produto, RespostaFalsa r) {
        const std::lock_guard trava(trava_);
        respostas_[produto] = std::move(r);
    }

    // Lists with the fixture's state and configuration at the fixed time. The default is an empty
    // function, for tests that do not care about open hosts.
    std::expected<Lista, ErroComando> listar_agora(ListarHostsAbertos hosts = {}) {
        const RelogioFixo relogio(kAgora);
        return listar(*estado_.estado, configuracao_, hosts, relogio);
    }

    CenarioCep cep_;
    teste::SiteFalso site_;
    Configuracao configuracao_;
    teste::EstadoDeTeste estado_;
    // Guards respostas_, which the test writes and the site's handlers read.
    std::mutex trava_;
    std::map<std::string, RespostaFalsa> respostas_;
};

TEST_F(Listar, RespostaInteiraComChavesEmOrdem) {
    catalogo(RespostaFalsa::json(
        catalogo_json({extensao_json("painel", "Painel", "com.vantorell.painel")})));
    cep_.copia(cep_.usuario(), "com.vantorell.painel",
               manifesto_cep("com.vantorell.painel", "Painel", "1.0.0"), true);
    const auto lista = listar_agora([] { return std::vector<std::string>{"After Effects"}; });
    ASSERT_TRUE(lista.has_value()) << lista.error().mensagem;
    const std::string caminho = (cep_.usuario() / "com.vantorell.painel").string();
    // The whole text is compared, so key order and explicit nulls are pinned too. The installed
    // 1.0.0 against the signed 2.0.0 is what makes "atualizacao" true.
    EXPECT_EQ(escrever_json(lista_em_json(*lista)),
              R"({"logado":true,"offline":false,"itens":[{"slug":"painel","nome":"Painel",)"
              R"("bundle":"com.vantorell.painel","instalada":{"bundle":"com.vantorell.painel",)"
              R"("nome":"Painel","versao":"1.0.0","local":"usuario","caminho":")" +
                  caminho +
                  R"(","pasta":"com.vantorell.painel","link":false,"assinada":true},)"
                  R"("outras":[],"antigas":[],"resumo":"R painel","hosts":["PPRO"],)"
                  R"("ultima":"2.0.0","atualizacao":true,"mudancas":[{"version":"2.0.0",)"
                  R"("channel":"stable","publishedAt":1759999999000,"notes":"Correções."}],)"
                  R"("aviso":null,"nesteSistema":true,"semSuporteAqui":false}],)"
                  R"("hostsAbertos":["After Effects"],"semCatalogo":false})");
    // The lookup told the site which version is installed; the session was saved again.
    const auto consultas = site_.pedidos("GET", "/api/v1/updates");
    ASSERT_EQ(consultas.size(), 1u);
    EXPECT_EQ(consultas[0].consulta, "product=painel&channel=stable&version=1.0.0");
    EXPECT_EQ(estado_.cofre->quantidade_de_itens(), 1u);
}

TEST_F(Listar, SiteForaDoArEOfflineSemLerPastas) {
    teste::PortaFechada fechada;
    Configuracao c = configuracao_;
    // Sends connections for the site's name to a local port where nobody listens, so they fail
    // without leaving the machine. The state is created again because the fixture's own was built
    // from the configuration that reaches the fake site.
    c.conectar_a = {"site.test:443:127.0.0.1:" + std::to_string(fechada.porta())};
    auto estado = teste::criar_estado_de_teste(c, cep_.home() / "sessao");
    // This copy is on disk, yet the expected list has no items: offline ends the work before the
    // folders matter. Open hosts are still reported.
    cep_.copia(cep_.usuario(), "com.vantorell.painel", manifesto_cep("com.vantorell.painel"));
    const RelogioFixo relogio(kAgora);
    const auto lista = listar(
        *estado.estado, c, [] { return std::vector<std::string>{"Adobe Premiere Pro 2025"}; },
        relogio);
    ASSERT_TRUE(lista.has_value());
    EXPECT_EQ(
        escrever_json(lista_em_json(*lista)),
        R"({"logado":false,"offline":true,"itens":[],"hostsAbertos":["Adobe Premiere Pro 2025"],"semCatalogo":true})");
    EXPECT_EQ(estado.cofre->quantidade_de_itens(), 0u);
}

TEST_F(Listar, ContaQueNaoSeLeEOfflineMesmoComCatalogo) {
    // A 200 whose body is no account is no usable answer (status 0), like no answer at all.
    conta(RespostaFalsa::json("{\"email\":3}"));
    catalogo(RespostaFalsa::json(
        catalogo_json({extensao_json("painel", "Painel", "com.vantorell.painel")})));
    const auto lista = listar_agora();
    ASSERT_TRUE(lista.has_value());
    EXPECT_TRUE(lista->offline);
    // The catalog route works here, but without an account its answer is not used and no version
    // lookup is sent.
    EXPECT_TRUE(lista->sem_catalogo);
    EXPECT_TRUE(lista->itens.empty());
    EXPECT_TRUE(site_.pedidos("GET", "/api/v1/updates").empty());
}

TEST_F(Listar, SemLoginComCatalogo) {
    // The body would pass as an account, so this shows that the 401 status decides and the email
    // is not taken from it.
    conta(RespostaFalsa::json(R"({"email":"nunca lido"})", 401));
    catalogo(RespostaFalsa::json(
        catalogo_json({extensao_json("painel", "Painel", "com.vantorell.painel")})));
    const auto lista = listar_agora();
    ASSERT_TRUE(lista.has_value());
    EXPECT_FALSE(lista->logado);
    EXPECT_FALSE(lista->offline);
    EXPECT_FALSE(lista->sem_catalogo);
    ASSERT_EQ(lista->itens.size(), 1u);
    EXPECT_EQ(lista->itens[0].estado.ultima, "2.0.0");
    // There is a latest version but no installed copy to compare it with, so no update is offered.
    EXPECT_FALSE(lista->itens[0].estado.atualizacao);
    EXPECT_EQ(estado_.cofre->quantidade_de_itens(), 0u);
}

TEST_F(Listar, ContaComErroDoSiteFalhaOComando) {
    struct Caso {
        RespostaFalsa resposta;
        std::string mensagem;
        std::optional<std::string> codigo;
    };
    // A 500 whose body is not an error object gives the general message with the status and no
    // code. A 403 with a proper error object passes on the site's own message and code.
    const std::vector<Caso> casos = {
        {RespostaFalsa::json("<html>", 500),
         traduzir_preencher("O site respondeu {status}.", {{"status", 500}}), std::nullopt},
        {RespostaFalsa::json(R"({"error":"Conta bloqueada.","code":"bloqueada"})", 403),
         "Conta bloqueada.", "bloqueada"},
    };
    catalogo(RespostaFalsa::json(catalogo_json({})));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mensagem);
        // Replaces the account route on each pass, while the empty catalog stays valid, so the
        // failure can come only from the account.
        conta(c.resposta);
        const auto lista = listar_agora();
        ASSERT_FALSE(lista.has_value());
        EXPECT_EQ(lista.error().mensagem, c.mensagem);
        EXPECT_EQ(lista.error().codigo, c.codigo);
    }
}

TEST_F(Listar, CatalogoForaDoArListaAsCopias) {
    // Three ways to have no catalog: an error status, JSON of the wrong shape, and an entry whose
    // slug has the wrong type. None of them fails the command or counts as offline.
    for (const auto& falha : {RespostaFalsa::json("{}", 503), RespostaFalsa::json("[1,2]"),
                              RespostaFalsa::json(R"({"extensoes":[{"slug":1}],"efeitos":[]})")}) {
        catalogo(falha);
        // Fresh folders on each pass, so copies from one case do not show up in the next.
        CenarioCep cep;
        Configuracao c = configuracao_;
        c.raiz_sistema = cep.raiz();
        // This copy has no manifest, so its item falls back to the slug "painel", taken from the
        // folder name, as its display name. The other one shows the name from its manifest.
        cep.copia(cep.usuario(), "com.vantorell.painel", std::nullopt);
        cep.copia(cep.comum(), "com.vantorell.outro",
                  manifesto_cep("com.vantorell.outro", "Outro Nome", "3.0"));
        const RelogioFixo relogio(kAgora);
        const auto lista = listar(*estado_.estado, c, {}, relogio);
        ASSERT_TRUE(lista.has_value());
        EXPECT_TRUE(lista->sem_catalogo);
        EXPECT_FALSE(lista->offline);
        ASSERT_EQ(lista->itens.size(), 2u);
        EXPECT_EQ(lista->itens[0].slug, "outro");
        EXPECT_EQ(lista->itens[0].nome, "Outro Nome");
        // A copy in the shared folder alone is listed under outras and does not count as the
        // installed one.
        EXPECT_EQ(lista->itens[0].instalada, std::nullopt);
        EXPECT_EQ(lista->itens[0].outras.size(), 1u);
        EXPECT_EQ(lista->itens[1].slug, "painel");
        EXPECT_EQ(lista->itens[1].nome, "painel");
        EXPECT_TRUE(lista->itens[1].hosts.empty());
        // With no catalog entry nothing says which systems are supported, so the item is not
        // marked as meant for this one.
        EXPECT_FALSE(lista->itens[1].estado.nesteSistema);
        // Copy items get their lookups too.
        EXPECT_EQ(lista->itens[1].estado.ultima, "2.0.0");
    }
}

TEST_F(Listar, ConsultasRuinsViramAvisoEOItemFica) {
    // The names begin with A to E so that sorting by name keeps this order, which the indexes used
    // below rely on.
    catalogo(RespostaFalsa::json(catalogo_json({
        extensao_json("falha", "A Falha", "com.vantorell.falha"),
        extensao_json("forjada", "B Forjada", "com.vantorell.forjada"),
        extensao_json("outro-produto", "C Outro", "com.vantorell.outroproduto"),
        extensao_json("beta", "D Beta", "com.vantorell.beta"),
        extensao_json("desconhecido", "E Desconhecido", "com.vantorell.desconhecido"),
        // Left out: an invalid entry gets no item and no lookup.
        extensao_json("Ruim", "F", "com.vantorell.ruim"),
    })));
    conta(RespostaFalsa::json(R"({"email":"a@b.test","canais":{"beta":"beta"}})"));
    versao("falha", RespostaFalsa::json("oops", 500));
    auto forjada =
        teste::versao_assinada(teste::claims_de_teste("forjada", "9.0.0", kAgora - 1000));
    // One byte of the signed text changed after signing.
    const auto pos = forjada.corpo.find("\"manifest\":\"") + 14;
    // The searched text is 12 characters long, so adding 14 lands on the third character of the
    // manifest value. Swapping between 'A' and 'B' guarantees a real change while the length and
    // the surrounding JSON stay intact.
    forjada.corpo[pos] = forjada.corpo[pos] == 'A' ? 'B' : 'A';
    versao("forjada", forjada);
    // The signature is good here, but the signed product is "alheio", not the one asked for. A
    // valid signature alone must not be enough.
    versao("outro-produto",
           teste::versao_assinada(teste::claims_de_teste("alheio", "9.0.0", kAgora - 1000)));
    // This error code gets a message of its own instead of the general one with the status.
    versao("desconhecido", RespostaFalsa::json(R"({"error":"x","code":"unknown_product"})", 404));
    const auto lista = listar_agora();
    ASSERT_TRUE(lista.has_value());
    ASSERT_EQ(lista->itens.size(), 5u);
    for (const auto& item : lista->itens) {
        SCOPED_TRACE(item.slug);
        // Nothing is installed in this test, so even the item whose lookup succeeds has no update
        // to offer.
        EXPECT_FALSE(item.estado.atualizacao);
        if (item.slug == "beta") {
            EXPECT_EQ(item.estado.aviso, std::nullopt);
            EXPECT_EQ(item.estado.ultima, "2.0.0");
        } else {
            // Stops the test if the warning is absent, since the checks after the loop read
            // through the optional.
            ASSERT_TRUE(item.estado.aviso.has_value());
            EXPECT_EQ(item.estado.ultima, std::nullopt);
        }
    }
    EXPECT_EQ(lista->itens[0].estado.aviso,
              traduzir_preencher("O site respondeu {status}.", {{"status", 500}}));
    EXPECT_TRUE(lista->itens[1].estado.aviso->starts_with("Versão recusada por segurança"));
    EXPECT_TRUE(lista->itens[2].estado.aviso->starts_with("Versão recusada por segurança"));
    EXPECT_EQ(lista->itens[4].estado.aviso,
              traduzir("Atualização pelo app ainda não disponível para esta extensão."));
    // The beta channel asked the beta endpoint, and only for that product.
    const auto beta = site_.pedidos("GET", "/api/app/atualizacao-beta");
    ASSERT_EQ(beta.size(), 1u);
    EXPECT_EQ(beta[0].consulta, "product=beta");
    // The stable lookups are falha, forjada, outro-produto and desconhecido. The beta item went to
    // the other endpoint and the invalid "Ruim" entry asked nothing.
    EXPECT_EQ(site_.pedidos("GET", "/api/v1/updates").size(), 4u);
}

// Every lookup's answer waits until all of them have arrived at the site: the list comes back
// only if they really were in flight together, beyond any pool of 64 threads.
TEST_F(Listar, TodasAsConsultasAoMesmoTempo) {
    constexpr int kItens = 72;
    std::vector<std::string> extensoes;
    for (int i = 0; i < kItens; ++i) {
        const std::string s = "item-" + std::to_string(100 + i);
        // Names run down from "Nome 72" to "Nome 1" while slugs run up, so the sorted result
        // cannot simply be the catalog's order.
        extensoes.push_back(extensao_json(s, "Nome " + std::to_string(kItens - i),
                                          "com.vantorell.i" + std::to_string(i)));
    }
    catalogo(RespostaFalsa::json(catalogo_json(extensoes)));
    // The account and the catalog wait for each other the same way.
    auto barreira = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    // Shared ownership, because the handlers stay registered in the fixture's site after this
    // test's local variables are gone.
    auto chegaram = std::make_shared<std::map<std::string, int>>();
    // Counts arrivals per group and holds the caller until the group is full. Waiting releases the
    // mutex, so later requests can enter and be counted. It returns false after 50 seconds, which
    // turns into a 504 and a failed check instead of a test that hangs.
    const auto esperar = [barreira, chegaram](const std::string& grupo, int quantos) {
        std::unique_lock trava(barreira->first);
        ++(*chegaram)[grupo];
        barreira->second.notify_all();
        return barreira->second.wait_for(trava, 50s, [&] { return (*chegaram)[grupo] >= quantos; });
    };
    // The account and the catalog share a group of two, so fetching one only after the other had
    // answered would leave the first waiting until it timed out.
    site_.rota("GET", "/api/account/overview", [esperar](const PedidoRecebido&) {
        return esperar("inicio", 2) ? RespostaFalsa::json(R"({"email":"a@b.test"})")
                                    : RespostaFalsa::json("{}", 504);
    });
    const std::string corpo_catalogo = catalogo_json(extensoes);
    site_.rota("GET", "/api/app/catalogo", [esperar, corpo_catalogo](const PedidoRecebido&) {
        return esperar("inicio", 2) ? RespostaFalsa::json(corpo_catalogo)
                                    : RespostaFalsa::json("{}", 504);
    });
    site_.rota("GET", "/api/v1/updates", [this, esperar](const PedidoRecebido& p) {
        return esperar("consultas", kItens) ? versao_para(p) : RespostaFalsa::json("{}", 504);
    });
    // A loaded machine may take seconds to bring 72 connections up: the barrier and the
    // requests wait long, which costs nothing once they have all arrived.
    Configuracao paciente = configuracao_;
    paciente.limite_conexao = 50s;
    // Longer than the barrier's 50 seconds, so an incomplete group normally ends with the site's
    // 504 rather than with the client giving up first.
    paciente.limite_pedido = 60s;
    const auto estado = teste::criar_estado_de_teste(paciente, cep_.home() / "sessao-paciente");
    const RelogioFixo relogio(kAgora);
    const auto lista = listar(*estado.estado, paciente, {}, relogio);
    ASSERT_TRUE(lista.has_value()) << lista.error().mensagem;
    EXPECT_FALSE(lista->sem_catalogo);
    ASSERT_EQ(lista->itens.size(), static_cast<std::size_t>(kItens));
    for (std::size_t i = 0; i < lista->itens.size(); ++i) {
        const auto& item = lista->itens[i];
        EXPECT_EQ(item.estado.aviso, std::nullopt) << item.slug;
        EXPECT_EQ(item.estado.ultima, "2.0.0") << item.slug;
        if (i > 0) {
            // The comparison is by text, not by number: "Nome 10" comes before "Nome 2". It is
            // strict, so a repeated name would fail as well.
            EXPECT_LT(lista->itens[i - 1].nome, item.nome);
        }
    }
}

TEST_F(Listar, NadaEscritoNasPastasDeExtensoes) {
    catalogo(RespostaFalsa::json(
        catalogo_json({extensao_json("painel", "Painel", "com.vantorell.painel")})));
    cep_.copia(cep_.usuario(), "com.vantorell.painel",
               manifesto_cep("com.vantorell.painel", "P", "1.0"));
    const auto fifo = cep_.copia(cep_.comum(), "com.vantorell.fifo", std::nullopt) / "CSXS";
    std::filesystem::create_directories(fifo);
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The listing must therefore get past this manifest without waiting on it.
    ASSERT_EQ(::mkfifo((fifo / "manifest.xml").c_str(), 0644), 0);
    // Taken after the setup and just before the listing, so a difference can come only from the
    // command.
    const auto antes_usuario = teste::retratar(cep_.usuario());
    const auto antes_comum = teste::retratar(cep_.raiz());
    const auto lista = listar_agora();
    ASSERT_TRUE(lista.has_value());
    // The copy with the unreadable manifest still gets an item, next to the one from the catalog.
    EXPECT_EQ(lista->itens.size(), 2u);
    EXPECT_EQ(teste::retratar(cep_.usuario()), antes_usuario);
    EXPECT_EQ(teste::retratar(cep_.raiz()), antes_comum);
}

} // namespace
} // namespace vantorell
