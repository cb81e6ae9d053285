// `migrar` end to end: copies made by hand in a temp HOME and a temp system root, the install
// road against the fake site, and the all-users withdraw run by the real helper mode as a
// child process (or a scripted launcher for the prompt's outcomes).
#include "apoio/home_temporario.hpp"
#include "local/apoio_pastas.hpp"
#include "local/caminhos_pacote.hpp"
#include "local/cenario_instalacao.hpp"
#include "local/migrar.hpp"
#include "local/pastas_cep.hpp"
#include "local/retirada_comum.hpp"
#include "local/troca.hpp"
#include "plataforma/elevador_pkexec.hpp"

#include <gtest/gtest.h>
#include <mutex>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::CenarioInstalacao;
using teste::escrever_arquivo;

// Stands in for the password prompt: gives the same prepared answer to each call and records the
// arguments, so a test can check both what was asked and that nothing was asked. The mutex lets
// the call and the later look at the record happen on different threads.
class ElevadorRoteirizado final : public Elevador {
public:
    explicit ElevadorRoteirizado(std::expected<SaidaElevada, ErroElevacao> r)
        : resposta_(std::move(r)) {}
    std::expected<SaidaElevada, ErroElevacao>
    executar(const std::vector<std::string>& argumentos) override {
        std::lock_guard trava(trava_);
        chamadas_.push_back(argumentos);
        return resposta_;
    }
    // Returns a copy made under the lock, so the caller's list is not touched by later calls.
    [[nodiscard]] std::vector<std::vector<std::string>> chamadas() const {
        std::lock_guard trava(trava_);
        return chamadas_;
    }

private:
    mutable std::mutex trava_;
    std::vector<std::vector<std::string>> chamadas_;
    std::expected<SaidaElevada, ErroElevacao> resposta_;
};

// Sets the two fields the outcomes turn on and leaves the rest at their defaults; the
// killed-by-signal case uses a plain SaidaElevada{} instead, with no status set.
SaidaElevada saida_com_status(int status, bool recusada = false) {
    SaidaElevada s;
    s.recusada = recusada;
    s.status = status;
    return s;
}

// Joins the install scenario to a second temp folder that plays the system root, so user copies
// and all-users copies can be laid out without touching the machine's own. Tests that must not run
// the real helper replace the elevador before migrating.
class Migrar : public ::testing::Test {
protected:
    Migrar() {
        // Both configurations get the temp root, so the all-users folder the tests fill is the one
        // the code under test looks at.
        c_.configuracao.raiz_sistema = raiz_.caminho();
        c_.ambiente.configuracao.raiz_sistema = raiz_.caminho();
        // Taken after the root is set, so the install part starts from the adjusted configuration.
        ambiente_.instalacao = c_.ambiente;
        ambiente_.bloqueantes = &bloqueantes_;
        // The real helper mode, as a child, under the temp root.
        ambiente_.elevador =
            std::make_shared<ElevadorFilho>(criar_programas_do_sistema(), PROGRAMA_AJUDANTE,
                                            std::vector<std::string>{raiz_.caminho().string()});
    }

    std::expected<std::string, ErroComando>
    migrar_agora(std::string_view slug = CenarioInstalacao::slug) {
        // Runs the whole migration and returns the installed version, or the error the command
        // would answer.
        return migrar(*c_.estado, ambiente_, slug);
    }

    // A copy made by hand: a manifest naming `bundle`, a file, signed or not.
    static void copia(const fs::path& pasta, std::string_view bundle, const std::string& versao,
                      bool assinada) {
        // The manifest's bundle id ties a copy to the extension; the folder's name is free, which
        // is why tests can use names such as "PainelVelho".
        escrever_arquivo(pasta / "CSXS" / "manifest.xml", teste::manifesto_zxp(bundle, versao));
        escrever_arquivo(pasta / "index.html", "feita por fora " + versao);
        if (assinada) {
            // The presence of this file is what makes a copy count as signed here; its content is
            // no real signature.
            escrever_arquivo(pasta / "META-INF" / "signatures.xml", "<signatures/>");
        }
    }

    [[nodiscard]] fs::path pasta_comum() const { return pasta_cep_comum(raiz_.caminho()); }
    // This guard is a sibling of the all-users folder, while copies taken from the user's folder
    // go to "externas" under the app's own folder.
    [[nodiscard]] fs::path guarda_comum_() const {
        return pasta_comum().parent_path() / "vantorell-anterior";
    }

    // Counts package requests at the fake site; zero is how the tests show that no install was
    // started.
    [[nodiscard]] std::size_t downloads() const {
        return c_.site.pedidos("GET", "/pacotes/painel.zxp").size();
    }

    CenarioInstalacao c_;
    teste::PastaTemporaria raiz_;
    PoolDeThreads bloqueantes_{"bloqueantes-migracao", 2};
    // Being the last member, it is destroyed first, while the pool it points to is still alive.
    AmbienteMigracao ambiente_;
};

TEST_F(Migrar, CopiaDoUsuarioComOutroNomeVaiParaAGuarda) {
    c_.oferecer("2.0");
    for (const bool assinada : {true, false}) {
        SCOPED_TRACE(assinada ? "assinada" : "sem assinatura");
        // Without this the second round would find the 2.0 installed by the first one already in
        // place.
        fs::remove_all(c_.destino());
        copia(c_.pasta_cep() / "PainelVelho", CenarioInstalacao::bundle, "1.0", assinada);
        const auto r = migrar_agora();
        ASSERT_TRUE(r) << r.error().mensagem;
        EXPECT_EQ(*r, "2.0");
        EXPECT_EQ(teste::versao_da_copia(c_.destino()), "2.0");
        EXPECT_FALSE(fs::exists(c_.pasta_cep() / "PainelVelho"));
        // Kept whole in the guard, not deleted.
        EXPECT_EQ(teste::ler(c_.pasta_do_app() / "externas" / "PainelVelho" / "index.html"),
                  "feita por fora 1.0");
        // In the second round the guard still holds the signed copy of the first. The missing
        // signature then shows that the guarded folder was replaced, not merged.
        EXPECT_EQ(fs::exists(c_.pasta_do_app() / "externas" / "PainelVelho" / "META-INF" /
                             "signatures.xml"),
                  assinada);
        EXPECT_EQ(c_.fases().back(), "pronto");
        // The gate can be taken again, so the migration has let go of it.
        EXPECT_TRUE(c_.estado->operacao.tentar().has_value());
    }
}

TEST_F(Migrar, CopiaNaoAssinadaDoAppEhTrocadaMesmoNaMesmaVersao) {
    c_.oferecer("2.0");
    // The folder and the version are already right and just the signature is missing, so a
    // comparison of versions alone would find nothing to do.
    copia(c_.destino(), CenarioInstalacao::bundle, "2.0", false);
    const auto r = migrar_agora();
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(downloads(), 1u);
    EXPECT_TRUE(fs::is_regular_file(c_.destino() / "META-INF" / "signatures.xml"));
    // The page comes from the package, not from the handmade copy, which would read "feita por
    // fora 2.0".
    EXPECT_EQ(teste::ler(c_.destino() / "index.html"), "<html>2.0</html>");
}

// Rows build on each other, since nothing is removed between them: the signed copy of the second
// is still there when the link and the other bundle are added.
TEST_F(Migrar, NadaParaMigrar) {
    c_.oferecer("2.0");
    struct Caso {
        std::string nome;
        std::function<void()> preparar;
    };
    const std::vector<Caso> casos = {
        {"nenhuma cópia",
         [] {
         }},
        {"só a cópia assinada do app",
         [&] {
             copia(c_.destino(), CenarioInstalacao::bundle, "2.0", true);
         }},
        {"uma cópia externa que é link",
         [&] {
             copia(raiz_.caminho() / "dev", CenarioInstalacao::bundle, "9.0", true);
             fs::create_directories(c_.pasta_cep());
             // An external copy that is a link doesn't count as something to migrate, even with a
             // matching bundle id.
             fs::create_directory_symlink(raiz_.caminho() / "dev", c_.pasta_cep() / "PainelDev");
         }},
        {"cópias de outro bundle",
         [&] {
             copia(c_.pasta_cep() / "Outro", "com.vantorell.outro", "1.0", false);
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        caso.preparar();
        const auto antes = teste::caminhos_sob(c_.home());
        const auto r = migrar_agora();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, "Não há instalação feita por fora do app para migrar.");
        EXPECT_FALSE(r.error().codigo);
        EXPECT_EQ(downloads(), 0u);
        // The same paths before and after: a refusal leaves no folder or temporary file behind in
        // HOME.
        EXPECT_EQ(teste::caminhos_sob(c_.home()), antes);
    }
}

// A link at the app's own destination stops the whole migration, although PainelVelho alone would
// have qualified. A link elsewhere in the folder is merely passed over.
TEST_F(Migrar, CopiaDoAppQueEhLink) {
    c_.oferecer("2.0");
    copia(raiz_.caminho() / "dev", CenarioInstalacao::bundle, "9.0", false);
    copia(c_.pasta_cep() / "PainelVelho", CenarioInstalacao::bundle, "1.0", true);
    fs::create_directory_symlink(raiz_.caminho() / "dev", c_.destino());
    const auto r = migrar_agora();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem,
              "Esta extensão é uma instalação de desenvolvimento (link); o app não mexe nela.");
    // The refusal comes before the download, not at the swap.
    EXPECT_EQ(downloads(), 0u);
    EXPECT_TRUE(fs::exists(c_.pasta_cep() / "PainelVelho"));
    EXPECT_TRUE(fs::is_symlink(c_.destino()));
}

// A migration that died between the job's swap and its end: the next one finds the version
// current and installs nothing, but finishes what the dead job left, its package and a copy
// under an older id beside the new one.
TEST_F(Migrar, VersaoAtualTerminaOQueUmaTrocaMortaDeixou) {
    // The second list gives the item an older id, under which a copy may still be installed.
    c_.item({"mac"}, {"com.vantorell.painelantigo"});
    c_.oferecer("2.0");
    copia(c_.destino(), CenarioInstalacao::bundle, "2.0", true);
    copia(c_.pasta_cep() / "PainelVelho", CenarioInstalacao::bundle, "1.0", true);
    copia(c_.pasta_cep() / "com.vantorell.painelantigo", "com.vantorell.painelantigo", "0.5", true);
    // The path is worked out by the same function the app uses, so the file planted here is the
    // one a dead job would leave.
    const fs::path pacote =
        caminhos_do_pacote(c_.pasta_do_app(), CenarioInstalacao::bundle, "2.0").pacote;
    escrever_arquivo(pacote, "pacote da troca que morreu");
    const auto r = migrar_agora();
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(*r, "2.0");
    EXPECT_EQ(downloads(), 0u);
    EXPECT_FALSE(fs::exists(pacote));
    EXPECT_FALSE(fs::exists(c_.pasta_cep() / "com.vantorell.painelantigo"));
    // A copy under the older id goes to the previous-version slot of that id, whereas PainelVelho,
    // which bears the current id, goes to "externas".
    EXPECT_EQ(teste::versao_da_copia(vaga_anterior("com.vantorell.painelantigo")), "0.5");
    EXPECT_EQ(teste::versao_da_copia(c_.pasta_do_app() / "externas" / "PainelVelho"), "1.0");
    // Still the handmade page, so the app's copy was left as it was.
    EXPECT_EQ(teste::ler(c_.destino() / "index.html"), "feita por fora 2.0");
}

TEST_F(Migrar, GuardaComOMesmoNomeEhSubstituida) {
    c_.oferecer("2.0");
    copia(c_.pasta_do_app() / "externas" / "PainelVelho", CenarioInstalacao::bundle, "0.1", true);
    // A file the incoming copy lacks; if it survived, the two copies would have been mixed in the
    // guard.
    escrever_arquivo(c_.pasta_do_app() / "externas" / "PainelVelho" / "sobra.txt", "velha");
    copia(c_.pasta_cep() / "PainelVelho", CenarioInstalacao::bundle, "1.0", true);
    ASSERT_TRUE(migrar_agora());
    EXPECT_EQ(teste::versao_da_copia(c_.pasta_do_app() / "externas" / "PainelVelho"), "1.0");
    EXPECT_FALSE(fs::exists(c_.pasta_do_app() / "externas" / "PainelVelho" / "sobra.txt"));
}

// Runs the real helper as a child process under the temp root, so the move, the guard's place and
// the choice by bundle id are those of the helper itself.
TEST_F(Migrar, CopiaParaTodosOsUsuariosRetiradaPeloAjudante) {
    c_.oferecer("2.0");
    copia(pasta_comum() / "Painel", CenarioInstalacao::bundle, "1.0", true);
    copia(pasta_comum() / "Outro", "com.vantorell.outro", "1.0", true);
    const auto r = migrar_agora();
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(*r, "2.0");
    EXPECT_FALSE(fs::exists(pasta_comum() / "Painel"));
    EXPECT_EQ(teste::versao_da_copia(guarda_comum_() / "Painel"), "1.0");
    // Another extension's copy stays where it was.
    EXPECT_EQ(teste::versao_da_copia(pasta_comum() / "Outro"), "1.0");
    const auto fases = c_.fases();
    ASSERT_GE(fases.size(), 2u);
    // The permission step comes right before the end: the password is asked for once the new
    // version is in place.
    EXPECT_EQ(fases[fases.size() - 2], "permissao");
    EXPECT_EQ(fases.back(), "pronto");
}

// When the withdraw fails after the install, the command answers an error but does not undo the
// install. The message joins a fixed opening, with the new version, to the reason in the row.
TEST_F(Migrar, RetiradaQueFalhaDeixaAVersaoNova) {
    struct Caso {
        std::string nome;
        std::expected<SaidaElevada, ErroElevacao> resposta;
        std::string e;
    };
    // Status 126 together with the refused flag means the prompt was declined. 14, 16, 15, 13 and
    // 10 have texts of their own, a code outside them such as 12 is quoted by number, and an
    // output without a status falls back to the text of 13. Failures to launch carry the system's
    // text after a prefix.
    const std::vector<Caso> casos = {
        {"senha recusada", saida_com_status(126, true),
         "A permissão de administrador foi recusada. Nada foi alterado."},
        {"pasta comum é link", saida_com_status(14),
         "A pasta de extensões para todos os usuários é um link; o app não mexe nela."},
        {"guarda que não serve", saida_com_status(16),
         "A pasta de guarda ao lado das extensões para todos os usuários não é uma pasta só do "
         "administrador; o app não mexe nela."},
        {"arquivo em uso", saida_com_status(15),
         "Um arquivo da cópia antiga está em uso. Feche o Premiere e o After Effects e tente de "
         "novo."},
        {"falha de arquivo", saida_com_status(13),
         "Não deu para tirar a cópia instalada para todos os usuários."},
        {"pedido inválido", saida_com_status(10), "Pedido inválido ao instalador."},
        {"outro código", saida_com_status(12),
         "O passo de administrador terminou com o código 12."},
        {"morto por sinal", SaidaElevada{},
         "Não deu para tirar a cópia instalada para todos os usuários."},
        {"sem o caminho do app",
         std::unexpected(ErroElevacao{FalhaElevacao::caminho_do_app, "No such file"}),
         "caminho do app: No such file"},
        {"sem acompanhar",
         std::unexpected(ErroElevacao{FalhaElevacao::sem_acompanhar, "spawn failed"}),
         "pedir a senha de administrador: spawn failed"},
    };
    c_.oferecer("2.0");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        copia(pasta_comum() / "Painel", CenarioInstalacao::bundle, "1.0", true);
        // Makes each round install 2.0 anew, so the version check further down can't pass on the
        // copy of an earlier round.
        fs::remove_all(c_.destino());
        auto elevador = std::make_shared<ElevadorRoteirizado>(caso.resposta);
        ambiente_.elevador = elevador;
        // Events pile up across rounds; the count taken here proves that the last one belongs to
        // this round.
        const auto antes = c_.eventos().size();
        const auto r = migrar_agora();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem,
                  "A versão 2.0 foi instalada pelo app, mas a cópia para todos os usuários "
                  "continua: " +
                      caso.e);
        EXPECT_FALSE(r.error().codigo);
        // Exactly one call, with the flag and the bundle id: a failure is not retried, which would
        // ask for the password again.
        EXPECT_EQ(elevador->chamadas(),
                  (std::vector<std::vector<std::string>>{
                      {"--extensao-retirar-comum", CenarioInstalacao::bundle}}));
        // The new version stays; the all-users copy is where it was.
        EXPECT_EQ(teste::versao_da_copia(c_.destino()), "2.0");
        EXPECT_EQ(teste::versao_da_copia(pasta_comum() / "Painel"), "1.0");
        const auto eventos = c_.eventos();
        ASSERT_GT(eventos.size(), antes);
        // The last phase is the permission step, so "pronto" is not announced for a migration that
        // ended halfway.
        EXPECT_EQ(eventos.back().fase, "permissao");
        EXPECT_TRUE(c_.estado->operacao.tentar().has_value());
    }
}

// Gets from the real helper the text that the scripted table ties to status 14, so the two sides
// are held to the same code.
TEST_F(Migrar, PastaComumQueEhLinkPeloAjudanteDeVerdade) {
    c_.oferecer("2.0");
    copia(raiz_.caminho() / "outra" / "Painel", CenarioInstalacao::bundle, "1.0", true);
    fs::create_directories(pasta_comum().parent_path());
    // The link is the all-users folder itself, not a copy within it; its parent has to exist
    // before it can be made.
    fs::create_directory_symlink(raiz_.caminho() / "outra", pasta_comum());
    const auto r = migrar_agora();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem,
              "A versão 2.0 foi instalada pelo app, mas a cópia para todos os usuários continua: "
              "A pasta de extensões para todos os usuários é um link; o app não mexe nela.");
    // The copy behind the link stays where it was.
    EXPECT_EQ(teste::versao_da_copia(raiz_.caminho() / "outra" / "Painel"), "1.0");
}

TEST_F(Migrar, RecusasAntesDeQualquerPasso) {
    c_.oferecer("2.0");
    copia(c_.pasta_cep() / "PainelVelho", CenarioInstalacao::bundle, "1.0", true);
    // Differs from the valid slug "painel" by its capital letter alone.
    auto r = migrar_agora("Painel");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem, "Produto inválido.");
    EXPECT_FALSE(r.error().codigo);
    {
        // Holds the gate as another operation would; the block's end releases it, or the next
        // attempt would also be answered "ocupado".
        auto outra = c_.estado->operacao.tentar();
        ASSERT_TRUE(outra);
        r = migrar_agora();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, "Outra operação está em andamento.");
        EXPECT_EQ(r.error().codigo, "ocupado");
    }
    c_.hosts = {{"Adobe Premiere Pro 2025"}};
    // Assigned again so that the migration runs with the host just declared open.
    ambiente_.instalacao = c_.ambiente;
    r = migrar_agora();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, "host_aberto");
    // Counted after the three refusals, so none of them got as far as the download.
    EXPECT_EQ(downloads(), 0u);
    EXPECT_TRUE(fs::exists(c_.pasta_cep() / "PainelVelho"));
    EXPECT_TRUE(c_.estado->operacao.tentar().has_value());
}

// Old copies leave their place only after a good install: with a package that is no zip, both the
// user's and the all-users copy remain.
TEST_F(Migrar, FalhaDoInstaladorPassaComoEstaENadaSaiDoLugar) {
    c_.oferecer("2.0", "isto não é um zip");
    copia(c_.pasta_cep() / "PainelVelho", CenarioInstalacao::bundle, "1.0", true);
    copia(pasta_comum() / "Painel", CenarioInstalacao::bundle, "1.0", true);
    // Would answer success, so an elevation made by mistake shows up in chamadas instead of being
    // hidden by a failure.
    auto elevador = std::make_shared<ElevadorRoteirizado>(saida_com_status(0));
    ambiente_.elevador = elevador;
    const auto r = migrar_agora();
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::exists(c_.pasta_cep() / "PainelVelho"));
    EXPECT_TRUE(fs::exists(pasta_comum() / "Painel"));
    EXPECT_TRUE(elevador->chamadas().empty());
}

// No elevation and no permission phase either, so the panel doesn't announce a prompt that won't
// come.
TEST_F(Migrar, IdInvalidoNaoPedeSenha) {
    // A slug without a catalog item names an id with "-", which the helper would refuse: the
    // all-users copy of that id is never withdrawn, and no password is asked for.
    c_.oferecer("2.0");
    copia(pasta_comum() / "MeuPainel", "com.vantorell.meu-painel", "1.0", true);
    auto elevador = std::make_shared<ElevadorRoteirizado>(saida_com_status(0));
    ambiente_.elevador = elevador;
    const auto r = migrar_agora("meu-painel");
    ASSERT_FALSE(r);
    EXPECT_TRUE(elevador->chamadas().empty());
    EXPECT_TRUE(fs::exists(pasta_comum() / "MeuPainel"));
    for (const auto& e : c_.eventos()) {
        EXPECT_NE(e.fase, "permissao");
    }
}

// The failure's text goes in parentheses after a fixed opening; a file in use has a message of its
// own. The two kinds given without text get theirs from the kind: a linked guard reads as the
// system's error for symbolic link loops.
TEST(Retirada, MensagensDaGuarda) {
    EXPECT_EQ(mensagem_de_retirada(FalhaDaGuarda{FalhaDaGuarda::Tipo::em_uso, {}}),
              "Um arquivo da cópia antiga está em uso. Feche o Premiere e o After Effects e tente "
              "de novo.");
    EXPECT_EQ(mensagem_de_retirada(FalhaDaGuarda{FalhaDaGuarda::Tipo::mensagem, "mover: x"}),
              "Não deu para tirar a cópia antiga (mover: x).");
    EXPECT_EQ(mensagem_de_retirada(FalhaDaGuarda{FalhaDaGuarda::Tipo::guarda_link, {}}),
              "Não deu para tirar a cópia antiga (Too many levels of symbolic links).");
    EXPECT_EQ(mensagem_de_retirada(FalhaDaGuarda{FalhaDaGuarda::Tipo::guarda_nao_serve, {}}),
              "Não deu para tirar a cópia antiga (A pasta de guarda ao lado das extensões para "
              "todos os usuários não é uma pasta só do administrador; o app não mexe nela.).");
}

// Two layers of quoting: "quoted form of" protects the value from the shell when the script runs,
// while the script's own string literals need their quotes and backslashes escaped here.
TEST(Retirada, ScriptDoMacComAspasEBarras) {
    EXPECT_EQ(script_de_retirada("/Applications/Vantorell App.app/Contents/MacOS/Vantorell App",
                                 "com.vantorell.painel"),
              "do shell script quoted form of \"/Applications/Vantorell App.app/Contents/MacOS/"
              "Vantorell App\" & \" \" & quoted form of \"--extensao-retirar-comum\" & \" \" & "
              "quoted form of \"com.vantorell.painel\" with administrator privileges");
    // The path /a"b\c must come out with a backslash before the quote and another before the
    // backslash.
    EXPECT_EQ(script_de_retirada("/a\"b\\c", "x"),
              "do shell script quoted form of \"/a\\\"b\\\\c\" & \" \" & quoted form of "
              "\"--extensao-retirar-comum\" & \" \" & quoted form of \"x\" with administrator "
              "privileges");
}

// The number is read from the parentheses at the end of the text. -128, which macOS reports for a
// cancelled prompt, is a refusal even without parentheses, while another negative such as -7 is
// passed on as a code.
TEST(Retirada, CodigoDaSaidaDeErroDoMac) {
    struct Caso {
        std::string erros;
        std::expected<CodigoAjudante, std::string> esperado;
    };
    const std::string recusa = "A permissão de administrador foi recusada. Nada foi alterado.";
    // What can't be read as a whole number becomes 13, the general file failure: no parentheses,
    // trailing letters as in "1x", an empty text, or 99999999999, which is too large for 32 bits.
    // An extra closing parenthesis does no harm.
    const std::vector<Caso> casos = {
        {"0:100: execution error: User canceled. (-128)\n", std::unexpected(recusa)},
        {"-128", std::unexpected(recusa)},
        {"0:200: execution error: The command exited with a non-zero status. (14)\n", 14},
        {"erro (15))", 15},
        {"erro (+12)", 12},
        {"erro (-7)", -7},
        {"erro sem número", 13},
        {"erro (1x)", 13},
        {"erro (99999999999)", 13},
        {"", 13},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(codigo_da_saida_de_erro(c.erros), c.esperado) << c.erros;
    }
}

} // namespace
} // namespace vantorell
