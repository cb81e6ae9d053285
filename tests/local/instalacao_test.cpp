/*
 * Runs whole installs against a fake site and checks both the result and what is left on disk. The
 * scenario holds the site, the app state, the answers to the open-host checks and the paths. A
 * test offers a version, may plant copies, links, locks or pending work, runs the install, then
 * reads the phases, the requests and the files. A run that swaps in a package passes through
 * conferindo, baixando, instalando and pronto, so the last phase seen tells how far a refused run
 * got.
 */
#include "api/relogio.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "cenario_instalacao.hpp"
#include "local/instalacao.hpp"
#include "local/trava.hpp"
#include "painel/conferencias.hpp"
#include "painel/fila.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::CenarioInstalacao;
using teste::ler;
using teste::RespostaFalsa;

using Fases = std::vector<std::string>;

// Two installs in one scenario: the first finds no copy in place, the second finds what the first
// left. Together they show when a previous copy is kept and how the record of the install changes.
TEST(Instalacao, PrimeiraInstalacaoEAtualizacaoGuardamACopiaAnterior) {
    CenarioInstalacao c;
    // Another slug is queued as well, to show that a finished install takes only its own slug off
    // the queue.
    ASSERT_TRUE(modificar_fila([](auto& fila) { fila = {"outro", "painel"}; }));
    c.oferecer("1.0.0");
    auto r = c.instalar();
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(*r, "1.0.0");
    EXPECT_EQ(c.fases(), (Fases{"conferindo", "baixando", "instalando", "pronto"}));
    for (const auto& e : c.eventos()) {
        EXPECT_EQ(e.slug, "painel");
        // Only the download phase carries byte counts; the others must report zero received and no
        // total.
        if (e.fase != "baixando") {
            EXPECT_EQ(e.recebidos, 0u);
            EXPECT_EQ(e.total, std::nullopt);
        }
    }
    EXPECT_EQ(ler(c.destino() / "index.html"), "<html>1.0.0</html>");
    struct stat st {};
    ASSERT_EQ(::stat((c.destino() / "bin/ajudante").c_str(), &st), 0);
    // The helper must still be executable after extraction. The mask drops the file type bits,
    // which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(fs::exists(c.anterior())) << "a first install has no previous copy";
    EXPECT_FALSE(fs::exists(c.staging()));
    EXPECT_TRUE(teste::caminhos_sob(c.pasta_do_app() / "downloads").empty());
    EXPECT_EQ(ler_fila(), std::vector<std::string>{"outro"});
    auto registros = ler_conferencias();
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_EQ(registros[0].bundle, CenarioInstalacao::bundle);
    EXPECT_EQ(registros[0].versao, "1.0.0");
    EXPECT_EQ(registros[0].anterior, std::nullopt);
    // The lock lasts only as long as the install; a file left here would stand in the way of
    // whoever swaps this bundle next.
    EXPECT_FALSE(fs::exists(arquivo_da_trava(CenarioInstalacao::bundle)));

    c.oferecer("1.1.0");
    r = c.instalar();
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(ler(c.destino() / "index.html"), "<html>1.1.0</html>");
    EXPECT_EQ(ler(c.anterior() / "index.html"), "<html>1.0.0</html>");
    registros = ler_conferencias();
    // The update replaces the bundle's record instead of adding one, and the version it replaced
    // moves to anterior.
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_EQ(registros[0].versao, "1.1.0");
    EXPECT_EQ(registros[0].anterior, "1.0.0");
    // The installed version goes with the lookup.
    const auto consultas = c.site.pedidos("GET", "/api/v1/updates");
    EXPECT_NE(consultas.back().consulta.find("version=1.0.0"), std::string::npos);
}

TEST(Instalacao, SlugForaDaRegraNaoTocaNoPortao) {
    CenarioInstalacao c;
    auto permissao = c.estado->operacao.tentar(); // the gate is taken: only the rule can answer
    ASSERT_TRUE(permissao);
    // Covers the empty slug, one letter too many, a capital, a dot, an underscore, a non-ASCII
    // letter, a space and a path. Each must get the rule's message and not the gate's "ocupado",
    // which proves that the rule is checked first.
    for (const std::string& slug :
         {std::string(), std::string(41, 'a'), std::string("Painel"), std::string("a.b"),
          std::string("a_b"), std::string("pé"), std::string("a b"), std::string("../x")}) {
        auto r = c.instalar(slug);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, "Produto inválido.");
        EXPECT_EQ(r.error().codigo, std::nullopt);
    }
    // Forty letters is the longest slug allowed, so this one passes the rule and stops at the
    // taken gate.
    auto r = c.instalar(std::string(40, 'a'));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, "ocupado");
    EXPECT_EQ(r.error().mensagem, "Outra operação está em andamento.");
    // Neither refusal may announce a phase or reach the site.
    EXPECT_TRUE(c.eventos().empty());
    EXPECT_TRUE(c.site.pedidos().empty());
}

TEST(Instalacao, PortaoDevolvidoEmTodoDesfecho) {
    CenarioInstalacao c;
    c.hosts = {{"Adobe Premiere Pro 2025"}};
    auto r = c.instalar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, "host_aberto");
    EXPECT_EQ(r.error().mensagem,
              "Feche o Premiere e o After Effects antes (Adobe Premiere Pro 2025 aberto).");
    // The first host check comes before the first event, so a refusal here leaves no phase behind.
    EXPECT_TRUE(c.eventos().empty());
    // The permit won by this check is a temporary and ends with the statement; held in a variable,
    // it would keep the gate taken for the next install.
    EXPECT_TRUE(c.estado->operacao.tentar()) << "a refusal of the guard gives the permit back";

    c.hosts.clear();
    r = c.instalar(); // no version on offer: fails at the catalog
    ASSERT_FALSE(r);
    EXPECT_TRUE(c.estado->operacao.tentar());
}

// Whatever makes the item unusable, the user gets the same message, and the run ends before the
// update lookup.
TEST(Instalacao, ItemSemMacOuAusenteTerminaDepoisDeConferindo) {
    struct Caso {
        const char* descricao;
        std::function<void(CenarioInstalacao&)> preparar;
    };
    const Caso casos[] = {
        {"só windows",
         [](auto& c) {
             c.item({"windows"});
         }},
        {"lista vazia",
         [](auto& c) {
             c.item({});
         }},
        {"antigo inválido",
         [](auto& c) {
             // The capital letter breaks the bundle id rule, and one bad former id is enough to
             // refuse the whole item.
             c.item({"mac"}, {"com.vantorell.Velho"});
         }},
        {"catálogo fora do ar",
         [](auto& c) {
             c.site.rota("GET", "/api/app/catalogo", RespostaFalsa::json("{}", 500));
         }},
        {"slug desconhecido",
         [](auto& c) {
             c.item({"mac"});
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.descricao);
        CenarioInstalacao c;
        c.oferecer("1.0.0");
        // Runs after the version is offered, so that the case can override what the offer set up.
        caso.preparar(c);
        auto r = std::string_view(caso.descricao) == "slug desconhecido" ? c.instalar("outro")
                                                                         : c.instalar();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, "Esta extensão ainda não está pronta para o Mac.");
        EXPECT_EQ(c.fases(), Fases{"conferindo"});
        EXPECT_TRUE(c.site.pedidos("GET", "/api/v1/updates").empty());
    }
    // The opposite case: mac listed beside another platform is enough for the install to go
    // through.
    CenarioInstalacao c;
    c.item({"windows", "mac"});
    c.oferecer("1.0.0");
    EXPECT_TRUE(c.instalar());
}

TEST(Instalacao, CopiaDeDesenvolvimentoPorLinkNaoEhTocada) {
    CenarioInstalacao c;
    c.oferecer("1.0.0");
    const auto dev = c.home() / "dev-painel";
    fs::create_directories(dev);
    // The parent folder must exist before the link can be created in it.
    fs::create_directories(c.pasta_cep());
    fs::create_directory_symlink(dev, c.destino());
    auto r = c.instalar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem,
              "Esta extensão é uma instalação de desenvolvimento (link); o app não mexe nela.");
    EXPECT_TRUE(c.site.pedidos("GET", "/api/v1/updates").empty());
    // Installing through the link would write into the developer's own folder, so the folder must
    // still be empty.
    EXPECT_TRUE(fs::is_empty(dev));
}

TEST(Instalacao, JaAtualComPularSeAtual) {
    CenarioInstalacao c;
    c.oferecer("1.0.0");
    c.copia_instalada("1.0.0");
    // Leftover pending work must go even when there is nothing to install.
    teste::escrever_arquivo(c.troca_pendente(), "{}");
    // The permit is held here and the install still runs, so executar_instalacao does not take the
    // gate itself; that is left to its caller.
    auto permissao = c.estado->operacao.tentar();
    auto r = executar_instalacao(*c.estado, c.ambiente, CenarioInstalacao::slug, true);
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(*r, "1.0.0");
    EXPECT_EQ(c.fases(), Fases{"conferindo"});
    EXPECT_FALSE(fs::exists(c.troca_pendente()));
    EXPECT_TRUE(c.site.pedidos("GET", "/api/download/painel").empty());
    // The planted copy has a text of its own, so finding it here proves that the folder was not
    // replaced by a fresh copy of the same version.
    EXPECT_EQ(ler(c.destino() / "index.html"), "antigo 1.0.0");

    // Without the flag the same version is downloaded and swapped in again.
    r = executar_instalacao(*c.estado, c.ambiente, CenarioInstalacao::slug, false);
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(ler(c.destino() / "index.html"), "<html>1.0.0</html>");
    EXPECT_EQ(ler(c.anterior() / "index.html"), "antigo 1.0.0");
}

TEST(Instalacao, EnderecoDeDownload) {
    struct Caso {
        const char* descricao;
        RespostaFalsa resposta;
        std::string mensagem;
        std::optional<std::string> codigo;
    };
    // Builds a redirect with the address exactly as given, so that malformed values reach the
    // install unchanged.
    auto com_location = [](std::string v) {
        RespostaFalsa r;
        r.status = 302;
        r.cabecalhos.emplace_back("Location", std::move(v));
        return r;
    };
    // A redirect is judged by its address: the control byte has a message of its own, while an
    // empty address and a foreign host share one. A reply that does not redirect, even a 200,
    // hands its own error text and code to the user.
    const Caso casos[] = {
        {"byte 127", com_location("https://downloads.vantorell.example/a\x7f"),
         "Endereço de download inválido.", std::nullopt},
        {"vazio", com_location(""), "endereço de download fora dos servidores da Vantorell",
         std::nullopt},
        {"outro host", com_location("https://mau.example/p.zxp"),
         "endereço de download fora dos servidores da Vantorell", std::nullopt},
        {"200", RespostaFalsa::json(R"({"error":"Sem licença.","code":"sem_licenca"})"),
         "Sem licença.", "sem_licenca"},
        {"403", RespostaFalsa::json(R"({"error":"Entre.","code":"login"})", 403), "Entre.",
         "login"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.descricao);
        CenarioInstalacao c;
        c.oferecer("1.0.0");
        c.site.rota("GET", "/api/download/painel", caso.resposta);
        auto r = c.instalar();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, caso.mensagem);
        EXPECT_EQ(r.error().codigo, caso.codigo);
        // The package must not be requested once its address is refused, and nothing may appear at
        // the destination.
        EXPECT_TRUE(c.site.pedidos("GET", "/pacotes/painel.zxp").empty());
        EXPECT_FALSE(fs::exists(c.destino()));
    }
}

TEST(Instalacao, DigestDiferenteApagaOPacoteEMantemAFila) {
    CenarioInstalacao c;
    ASSERT_TRUE(modificar_fila([](auto& fila) { fila = {"painel"}; }));
    // The package itself is well formed; only the digest given for it differs, so the mismatch
    // cannot show before the download is complete.
    c.oferecer("1.0.0", teste::montar_zip(teste::pacote_zxp(CenarioInstalacao::bundle, "1.0.0")),
               std::string(64, '0'));
    auto r = c.instalar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem, "O arquivo baixado não confere com a versão assinada. Nada foi "
                                  "instalado; tente de novo.");
    EXPECT_EQ(r.error().codigo, std::nullopt);
    EXPECT_TRUE(teste::caminhos_sob(c.pasta_do_app() / "downloads").empty());
    // The slug stays queued, since it leaves the queue only with a finished install.
    EXPECT_EQ(ler_fila(), std::vector<std::string>{"painel"});
    // Without instalando in the list, the digest is known to be compared before any installing
    // begins.
    EXPECT_EQ(c.fases(), (Fases{"conferindo", "baixando"}));
}

TEST(Instalacao, PacoteAssinadoMasHostilNaoPassaDoStaging) {
    using teste::zip_arquivo;
    using teste::zip_link;
    // A valid package to which each case adds a single entry, so that the refusal can only come
    // from that entry.
    auto base = teste::pacote_zxp(CenarioInstalacao::bundle, "2.0.0");
    struct Caso {
        const char* descricao;
        teste::EntradaZipTeste extra;
        std::string prefixo;
    };
    // The climbing name is refused by its name, while both links fail as extraction errors. The
    // last entry has empty content plus 64 << 20 = 67,108,864 extra zero bytes and is reported as
    // a corrupt package.
    const Caso casos[] = {
        {"sobe", zip_arquivo("../../../../plantado", "x"), "nome de arquivo inseguro no pacote: "},
        {"link para fora", zip_link("fora", "../../../../.."), "extrair pacote: "},
        {"link absoluto", zip_link("fora", "/"), "extrair pacote: "},
        {"bomba",
         [] {
             auto e = zip_arquivo("bomba", "");
             e.zeros_a_mais = 64ull << 20;
             return e;
         }(),
         "pacote corrompido"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.descricao);
        CenarioInstalacao c;
        c.copia_instalada("1.0.0");
        auto entradas = base;
        entradas.push_back(caso.extra);
        c.oferecer("2.0.0", teste::montar_zip(entradas));
        // Taken after the old copy is planted, so that whatever else appears later is the
        // install's doing.
        const auto antes = teste::caminhos_sob(c.home());
        auto r = c.instalar();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().mensagem.starts_with(caso.prefixo)) << r.error().mensagem;
        EXPECT_EQ(ler(c.destino() / "index.html"), "antigo 1.0.0");
        EXPECT_FALSE(fs::exists(c.anterior()));
        // Nothing new anywhere but the app folder's downloads and staging.
        for (const auto& p : teste::caminhos_sob(c.home())) {
            if (std::find(antes.begin(), antes.end(), p) == antes.end()) {
                const std::string app = "Library/Caches/Vantorell/App";
                // The first half accepts the parents of the app folder, such as Library/Caches,
                // and the second what lies inside it. The added slash keeps out a sibling whose
                // name merely starts the same way, such as App2.
                EXPECT_TRUE(app.starts_with(p) || p.starts_with(app + "/")) << p;
            }
        }
    }
}

TEST(Instalacao, HostAbertoDuranteODownloadParaAntesDaTroca) {
    CenarioInstalacao c;
    c.copia_instalada("1.0.0");
    c.oferecer("1.1.0");
    // One answer for each host check: nothing open before the download, then a host open just
    // before the swap. The second check is needed because a download leaves time to open one.
    c.hosts = {{}, {"After Effects"}};
    auto r = c.instalar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, "host_aberto");
    EXPECT_EQ(ler(c.destino() / "index.html"), "antigo 1.0.0");
    EXPECT_TRUE(fs::exists(c.staging() / "index.html")) << "staging stays for the next attempt";
    EXPECT_EQ(c.fases(), (Fases{"conferindo", "baixando", "instalando"}));

    // The next attempt removes the leftover staging folder and goes through.
    c.hosts.clear();
    // An extra file in the leftover folder: if extraction merely wrote over the old staging, this
    // file would end up in the installed copy.
    teste::escrever_arquivo(c.staging() / "resto", "x");
    r = c.instalar();
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_FALSE(fs::exists(c.destino() / "resto"));
}

TEST(Instalacao, TravaDeUmDonoVivoNaoTocaNoTrabalhoDoPainel) {
    CenarioInstalacao c;
    c.copia_instalada("1.0.0");
    c.oferecer("1.1.0");
    teste::escrever_arquivo(c.troca_pendente(), R"({"to":"1.1.0"})");
    // The test's own process id stands for a living owner. The lock is 600,000 ms old, ten
    // minutes, so age alone must not make it stale while its owner runs.
    const DonoTrava dono{static_cast<std::int64_t>(::getpid()), agora_em_ms() - 600000, "panel"};
    teste::escrever_arquivo(arquivo_da_trava(CenarioInstalacao::bundle), texto_do_dono(dono));
    auto r = c.instalar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem,
              "A atualização automática do painel está trocando esta extensão agora.");
    // The panel's pending work, the installed copy and the lock text must all be exactly as they
    // were.
    EXPECT_EQ(ler(c.troca_pendente()), R"({"to":"1.1.0"})");
    EXPECT_EQ(ler(c.destino() / "index.html"), "antigo 1.0.0");
    EXPECT_EQ(ler(arquivo_da_trava(CenarioInstalacao::bundle)), texto_do_dono(dono));

    // A stale lock (dead owner) is taken over, and the panel's job goes with the install.
    const DonoTrava morto{2147483646, agora_em_ms(), "panel"};
    teste::escrever_arquivo(arquivo_da_trava(CenarioInstalacao::bundle), texto_do_dono(morto));
    r = c.instalar();
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_FALSE(fs::exists(c.troca_pendente()));
    EXPECT_FALSE(fs::exists(arquivo_da_trava(CenarioInstalacao::bundle)));
}

TEST(Instalacao, CopiasDeBundlesAntigosVaoParaSuasVagas) {
    CenarioInstalacao c;
    // Three former ids: the item's own, one with a copy on disk and one without. The missing one
    // must not make the install fail.
    c.item({"mac"}, {CenarioInstalacao::bundle, "com.vantorell.velho", "com.vantorell.ausente"});
    c.copia_instalada("0.9", "com.vantorell.velho");
    c.oferecer("1.0.0");
    auto r = c.instalar();
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(ler(c.destino() / "index.html"), "<html>1.0.0</html>")
        << "the own bundle id among the old ones is skipped";
    EXPECT_FALSE(fs::exists(c.pasta_cep() / "com.vantorell.velho"));
    // Each former bundle has a slot under its own id, apart from the slot of the current bundle.
    EXPECT_EQ(ler(c.pasta_do_app() / "anterior" / "com.vantorell.velho" / "index.html"),
              "antigo 0.9");
}

TEST(Instalacao, VersaoAssinadaAusenteOuRecusada) {
    {
        CenarioInstalacao c;
        c.oferecer("1.0.0");
        // Replaces the route set up by the offer with a reply that names a version but carries no
        // signature.
        teste::rota_versao_estavel(c.site, RespostaFalsa::json(R"({"latest":"1.0.0"})"));
        auto r = c.instalar();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, "O site não entregou uma versão assinada; tente mais tarde.");
    }
    {
        CenarioInstalacao c;
        c.oferecer("1.0.0");
        // Properly signed, but for another slug: the signature alone is not enough, the claims
        // must also name the product asked for.
        auto claims = teste::claims_de_teste("outro", "1.0.0", agora_em_ms());
        teste::rota_versao_estavel(c.site, teste::versao_assinada(claims));
        auto r = c.instalar();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, "a versão assinada é de outro, não de painel");
        EXPECT_TRUE(c.site.pedidos("GET", "/api/download/painel").empty());
    }
}

} // namespace
} // namespace vantorell
