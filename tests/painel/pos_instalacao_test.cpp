#include "apoio/home_temporario.hpp"
#include "painel/pos_instalacao.hpp"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::escrever_arquivo;
using teste::HomeTemporario;
using teste::ler_arquivo;

// The moment of the swap in milliseconds since the epoch, the unit shared by the heartbeat's "at"
// and mudar_mtime. Cases sit exactly on it or a few milliseconds away to pin the boundary.
constexpr std::int64_t trocado = 1767000000000;
constexpr const char* bundle = "com.vantorell.painel";

// A record as it stands right after an install: no sessions counted and no notice given. Passing
// nullopt means that no earlier version is known.
Conferencia registro(std::optional<std::string> anterior = "1.0.0") {
    return Conferencia{"painel", bundle, "2.0.0", std::move(anterior), trocado, 0, false};
}

// Sets access and modification time alike, on the entry itself and not on a link's target. For
// trocado - 1 the split gives 1766999999 s and 999000000 ns. The value must not be negative, as
// the remainder would then be an invalid nanosecond count.
void mudar_mtime(const fs::path& p, std::int64_t ms) {
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = ms / 1000;
    t[0].tv_nsec = t[1].tv_nsec = (ms % 1000) * 1000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// A home with the CEP logs, the panels' heartbeats and the user's extensions folder, and a
// post-install check whose roll back and host list the test controls.
struct Cena {
    // Declared first because the paths below are built from it, and members are initialised in
    // order of declaration.
    HomeTemporario home;
    fs::path logs = home.caminho() / "Library" / "Logs" / "CSXS";
    fs::path vantorell = home.caminho() / "Library" / "Application Support" / "Vantorell";
    fs::path extensoes =
        home.caminho() / "Library" / "Application Support" / "Adobe" / "CEP" / "extensions";
    PortaoOperacao portao;
    AvisosEmEspera avisos;
    std::vector<std::string> hosts;
    // Bundle ids passed to the roll back callback, in call order, including attempts that were set
    // to fail.
    std::vector<std::string> restaurados;
    // Holds success by default; a test assigns an error to make the roll back fail.
    std::expected<void, std::string> resultado_restaurar;
    // Counts runs of the callback, not notices: one run may stand for several notices.
    int avisos_emitidos = 0;

    // By default the log is dated at the very moment of the swap, which still counts as recent
    // enough.
    void log(const std::string& nome, const std::string& texto, std::int64_t mtime = trocado) {
        escrever_arquivo(logs / nome, texto);
        // Has to follow the write, which would set the time to now.
        mudar_mtime(logs / nome, mtime);
    }
    void batimento(const std::string& texto) {
        escrever_arquivo(vantorell / "painel" / "abriu.json", texto);
    }
    // Runs one check. The callbacks capture this and read hosts and resultado_restaurar when they
    // are called, so a test may change them between checks. Passing true means that a host session
    // has just ended, which is what gets counted.
    void conferir(bool sessao_terminou) {
        AmbienteConferencia a{portao, avisos, [this] { ++avisos_emitidos; },
                              [this] { return hosts; },
                              [this](std::string_view b) {
                                  restaurados.emplace_back(b);
                                  return resultado_restaurar;
                              }};
        conferir_instalacoes(a, sessao_terminou);
    }
};

// The time written in the line plays no part: the same text in a file dated before the swap is
// ignored.
const std::string recusa =
    "2026-12-26 10:00:00 ERROR Signature verification failed for extension com.vantorell.painel.";

// Runs one record through single signs and combinations of them. The inputs that must not count,
// such as a damaged heartbeat or a log with invalid UTF-8, have to leave the record exactly as it
// was.
TEST(ConferirInstalacoes, CadaCasoDeUmRegistro) {
    struct Caso {
        const char* nome;
        std::function<void(Cena&)> preparar;
        // Whether the record is still stored afterwards, unchanged.
        bool mantido;
        // Whether a roll back was attempted, even if it then failed.
        bool restaurado;
        std::vector<Aviso> avisos;
    };
    const std::string voltou = "A versão 2.0.0 não abriu nesta máquina (o Premiere recusou a "
                               "assinatura). Voltamos para a 1.0.0.";
    const std::string batida_certa =
        "{\"version\":\"2.0.0\",\"at\":" + std::to_string(trocado) + "}";
    const std::vector<Caso> casos = {
        {"batimento na hora da troca",
         [&](Cena& c) { c.batimento(batida_certa); },
         false,
         false,
         {}},
        {"batimento com BOMs e membros a mais",
         [&](Cena& c) {
             // Byte order marks, outer spaces, unknown members and another member order must all
             // be tolerated. The time is 5 ms after the swap, so an exact match is not required.
             c.batimento("\xEF\xBB\xBF\xEF\xBB\xBF {\"x\":[1],\"at\":" +
                         std::to_string(trocado + 5) + ",\"version\":\"2.0.0\"} ");
         },
         false,
         false,
         {}},
        {"batimento 1 ms antes da troca",
         [](Cena& c) {
             // One millisecond too early, so this could only come from a panel that opened before
             // the swap.
             c.batimento("{\"version\":\"2.0.0\",\"at\":" + std::to_string(trocado - 1) + "}");
         },
         true,
         false,
         {}},
        {"batimento de outra versao",
         [](Cena& c) {
             // The time fits but the version does not: the old panel opening says nothing about
             // the new one.
             c.batimento("{\"version\":\"1.0.0\",\"at\":" + std::to_string(trocado) + "}");
         },
         true,
         false,
         {}},
        {"batimento estragado",
         [](Cena& c) { c.batimento("{\"version\":\"2.0.0\",\"at\":"); },
         true,
         false,
         {}},
        {"batimento e uma pasta",
         [](Cena& c) { fs::create_directories(c.vantorell / "painel" / "abriu.json"); },
         true,
         false,
         {}},
        {"batimento e um link",
         [&](Cena& c) {
             // The target holds a heartbeat that would close the record, so a kept record shows
             // that the link was not followed.
             escrever_arquivo(c.home.caminho() / "fora.json", batida_certa);
             fs::create_directories(c.vantorell / "painel");
             fs::create_symlink(c.home.caminho() / "fora.json",
                                c.vantorell / "painel" / "abriu.json");
         },
         true,
         false,
         {}},
        {"batimento e uma FIFO",
         [](Cena& c) {
             fs::create_directories(c.vantorell / "painel");
             // Opening a FIFO for reading in the ordinary way blocks until a writer comes, so a
             // careless reader would hang here.
             ASSERT_EQ(::mkfifo((c.vantorell / "painel" / "abriu.json").c_str(), 0644), 0);
         },
         true,
         false,
         {}},
        {"recusado no momento da troca",
         [&](Cena& c) { c.log("CEP9HtmlEngine.log", recusa); },
         false,
         true,
         {{"painel", voltou, "voltou"}}},
        {"recusado com CRLF e pontuacao no fim",
         [&](Cena& c) {
             // The id comes after a tab and is followed by punctuation and a carriage return, all
             // of which must be cut off before comparing.
             c.log("CEPHtmlEngine9-PPRO.log",
                   "linha\r\nSignature verification failed\t" + std::string(bundle) + ".,;\r\n");
         },
         false,
         true,
         {{"painel", voltou, "voltou"}}},
        {"recusado um sub-bundle desconhecido",
         [&](Cena& c) {
             // No bundle of this longer name is recorded or installed, so the refusal falls to the
             // longest known id it extends at a dot, com.vantorell.painel.
             c.log("CEP.log", "Signature verification failed com.vantorell.painel.interno");
         },
         false,
         true,
         {{"painel", voltou, "voltou"}}},
        {"log anterior a troca",
         [&](Cena& c) { c.log("CEP9HtmlEngine.log", recusa, trocado - 1); },
         true,
         false,
         {}},
        {"palavra com letra a mais",
         [&](Cena& c) { c.log("CEP.log", "Signature verification failed com.vantorell.painelx"); },
         true,
         false,
         {}},
        {"a recusa e de um bundle mais longo",
         [&](Cena& c) {
             // Installing the longer bundle makes its id known, so the refusal below belongs to it
             // and no longer to com.vantorell.painel.
             escrever_arquivo(c.extensoes / "com.vantorell.painel.v2" / "CSXS" / "manifest.xml",
                              "<m ExtensionBundleId=\"com.vantorell.painel.v2\"/>");
             c.log("CEP.log", "Signature verification failed com.vantorell.painel.v2");
         },
         true,
         false,
         {}},
        {"nome de arquivo que nao e log CEP",
         [&](Cena& c) {
             // The name is matched with its case, from its first letter and with the .log ending;
             // each of these breaks one of those.
             c.log("cep.log", recusa);
             c.log("CEP.txt", recusa);
             c.log("xCEP.log", recusa);
         },
         true,
         false,
         {}},
        {"log que nao e UTF-8",
         [&](Cena& c) { c.log("CEP.log", recusa + "\n\xff\xfe"); },
         true,
         false,
         {}},
        {"recusado mas o painel abriu",
         [&](Cena& c) {
             // The heartbeat outweighs the refusal: the record is closed without a roll back.
             c.log("CEP.log", recusa);
             c.batimento(batida_certa);
         },
         false,
         false,
         {}},
        {"recusado com o Premiere aberto",
         [&](Cena& c) {
             // A running host puts the roll back off. The record is kept, so a later check can
             // still act on it.
             c.log("CEP.log", recusa);
             c.hosts = {"Adobe Premiere Pro 2025"};
         },
         true,
         false,
         {}},
        {"recusado e a volta falha",
         [&](Cena& c) {
             // The record is closed even though the roll back failed, so it is not tried again at
             // the next check. The error text becomes part of the notice.
             c.log("CEP.log", recusa);
             c.resultado_restaurar = std::unexpected("não há versão anterior guardada");
         },
         false,
         true,
         {{"painel",
           "A versão 2.0.0 não abriu nesta máquina, e não deu para voltar a anterior (não há "
           "versão anterior guardada). Reinstale pelo app.",
           "falhou_voltar"}}},
    };
    for (const Caso& caso : casos) {
        Cena c;
        // Has to come after the Cena, since the file's place follows HOME.
        gravar_conferencias({registro()});
        caso.preparar(c);
        c.conferir(false);
        EXPECT_EQ(ler_conferencias().size(), caso.mantido ? 1U : 0U) << caso.nome;
        if (caso.mantido) {
            // Comparing the whole record also shows that a check with false leaves the session
            // counter alone.
            EXPECT_EQ(ler_conferencias(), std::vector<Conferencia>{registro()}) << caso.nome;
        }
        EXPECT_EQ(c.restaurados,
                  caso.restaurado ? std::vector<std::string>{bundle} : std::vector<std::string>{})
            << caso.nome;
        EXPECT_EQ(c.avisos.tirar_todos(), caso.avisos) << caso.nome;
        EXPECT_EQ(c.avisos_emitidos, caso.avisos.empty() ? 0 : 1) << caso.nome;
        // The gate must be free again once the check is over.
        EXPECT_TRUE(c.portao.tentar()) << caso.nome;
    }
}

// The roll back itself succeeds and the notice keeps its "voltou" kind; only the sentence naming
// the version returned to is left out.
TEST(ConferirInstalacoes, VoltaSemAnteriorConhecidaDaOTextoCurto) {
    Cena c;
    gravar_conferencias({registro(std::nullopt)});
    c.log("CEP.log", recusa);
    c.conferir(true);
    EXPECT_EQ(
        c.avisos.tirar_todos(),
        (std::vector<Aviso>{{"painel", "A versão 2.0.0 não abriu nesta máquina.", "voltou"}}));
}

// Follows the counter through 0, 1, 2 and 3. The notice comes at 2 and sets avisado, which keeps
// the third session silent while the count goes on.
TEST(ConferirInstalacoes, SemBatimentoAvisaUmaVezDepoisDeDuasSessoes) {
    Cena c;
    const Conferencia outro{"outro", "com.vantorell.outro", "3", std::nullopt, trocado, 0, false};
    gravar_conferencias({registro(), outro});
    c.conferir(false); // at start: nothing is counted
    EXPECT_EQ(ler_conferencias()[0].sessoes_sem_batimento, 0U);
    c.conferir(true);
    EXPECT_EQ(ler_conferencias()[0].sessoes_sem_batimento, 1U);
    EXPECT_TRUE(c.avisos.tirar_todos().empty());
    c.conferir(true);
    const auto depois = ler_conferencias();
    ASSERT_EQ(depois.size(), 2U);
    EXPECT_EQ(depois[0].sessoes_sem_batimento, 2U);
    EXPECT_TRUE(depois[0].avisado);
    const std::string texto = "A versão 2.0.0 foi instalada, mas o painel ainda não abriu. Se "
                              "ele aparece vazio no Premiere, use Voltar versão.";
    const std::string texto_outro = "A versão 3 foi instalada, mas o painel ainda não abriu. Se "
                                    "ele aparece vazio no Premiere, use Voltar versão.";
    EXPECT_EQ(c.avisos.tirar_todos(),
              (std::vector<Aviso>{{"painel", texto, "sem_batimento"},
                                  {"outro", texto_outro, "sem_batimento"}}));
    // Two notices from the same check share one run of the callback.
    EXPECT_EQ(c.avisos_emitidos, 1);
    c.conferir(true);
    EXPECT_EQ(ler_conferencias()[0].sessoes_sem_batimento, 3U);
    EXPECT_TRUE(c.avisos.tirar_todos().empty());
}

// Adding 1 to the largest uint32_t would wrap to 0 and lose the count, so it must stay put. With
// avisado set no new notice changes the record, and the whole of it can be compared.
TEST(ConferirInstalacoes, ContadorParaNoMaximo) {
    Cena c;
    Conferencia r = registro();
    r.sessoes_sem_batimento = std::numeric_limits<std::uint32_t>::max();
    r.avisado = true;
    gravar_conferencias({r});
    c.conferir(true);
    EXPECT_EQ(ler_conferencias(), std::vector<Conferencia>{r});
}

TEST(ConferirInstalacoes, ComOPortaoTomadoNaoFazNada) {
    Cena c;
    // Damaged on purpose: a check that ran would rewrite it as "[]", so unchanged bytes prove that
    // it did not run.
    escrever_arquivo(arquivo_de_conferencia(), "[{\"slug\":\"painel\"");
    c.log("CEP.log", recusa);
    // The gate stays taken for as long as this value is held; the reset further down frees it.
    auto tomada = c.portao.tentar();
    c.conferir(true);
    EXPECT_EQ(ler_arquivo(arquivo_de_conferencia()), "[{\"slug\":\"painel\"");
    EXPECT_TRUE(c.restaurados.empty());
    tomada.reset();
    c.conferir(true); // now it runs, and a damaged file reads as no records
    EXPECT_EQ(ler_arquivo(arquivo_de_conferencia()), "[]");
}

// With no installed copy, log or heartbeat there is nothing to decide on, and that must not count
// as a reason to drop the record.
TEST(ConferirInstalacoes, RegistroDeBundleSemCopiaNemLogFica) {
    Cena c;
    const Conferencia fantasma{"fantasma", "com.vantorell.fantasma", "1", std::nullopt, trocado, 0,
                               false};
    gravar_conferencias({fantasma});
    c.conferir(false);
    EXPECT_EQ(ler_conferencias(), std::vector<Conferencia>{fantasma});
    EXPECT_TRUE(c.restaurados.empty());
}

// The id after the phrase belongs to the longest listed bundle that equals it or is followed in it
// by a dot. So "com.vantorell.a.b.x" goes to com.vantorell.a.b, "com.vantorell.a.bx" only to
// com.vantorell.a, and "com.vantorell.ab" to none.
TEST(LinhaDeRecusa, DonoEOMaisLongo) {
    const std::vector<std::string> bundles = {"com.vantorell.a", "com.vantorell.a.b",
                                              "com.vantorell.c"};
    struct Caso {
        std::string linha;
        std::optional<std::string> dono;
    };
    // The phrase is matched with its case, and an id standing before it does not count.
    const std::vector<Caso> casos = {
        {"Signature verification failed com.vantorell.a", "com.vantorell.a"},
        {"Signature verification failed com.vantorell.a.b.", "com.vantorell.a.b"},
        {"Signature verification failed com.vantorell.a.b.x;", "com.vantorell.a.b"},
        {"Signature verification failed com.vantorell.a.bx", "com.vantorell.a"},
        {"Signature verification failed com.vantorell.ab", std::nullopt},
        {"signature verification failed com.vantorell.a", std::nullopt},
        {"com.vantorell.a", std::nullopt},
        {"Signature verification failed", std::nullopt},
        {"Signature verification failed\xE3\x80\x80"
         "com.vantorell.c\xE2\x80\x83",
         "com.vantorell.c"},
        {"x com.vantorell.c Signature verification failed", std::nullopt},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(bundle_recusado_na_linha(c.linha, bundles), c.dono) << c.linha;
    }
}

TEST(PastaDeLogs, ComESemHome) {
    HomeTemporario home;
    EXPECT_EQ(pasta_de_logs_cep(), home.caminho() / "Library" / "Logs" / "CSXS");
    ::unsetenv("HOME");
    EXPECT_EQ(pasta_de_logs_cep(), home.temporaria());
}

} // namespace
} // namespace vantorell
