// The diagnostics report: its text section by section, the masking (also with a home of "/"),
// the refusal lines of hostile and huge logs, the Adobe folders, the outside programs with
// their time limits, and the whole command against the fake site.
#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"
#include "lib/estado_teste.hpp"
#include "local/diagnostico.hpp"
#include "local/diagnostico_fatos.hpp"
#include "local/diagnostico_relatorio.hpp"
#include "local/pastas_cep.hpp"
#include "plataforma/programas_roteirizados.hpp"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::escrever_arquivo;
using teste::RespostaFalsa;

// HOME and USER as the test says while the object lives; the earlier values come back.
class Ambiente {
public:
    // An empty optional removes the variable, which differs from setting it to an empty string.
    // The earlier value is copied into a string first, because the pointer from getenv may stop
    // being valid once the environment changes.
    Ambiente(const char* nome, std::optional<std::string> valor) : nome_(nome) {
        if (const char* antes = std::getenv(nome)) {
            antes_ = antes;
        }
        if (valor) {
            ::setenv(nome, valor->c_str(), 1);
        } else {
            ::unsetenv(nome);
        }
    }
    // A variable that did not exist before is removed again rather than left empty, so later tests
    // see the same environment.
    ~Ambiente() {
        if (antes_) {
            ::setenv(nome_, antes_->c_str(), 1);
        } else {
            ::unsetenv(nome_);
        }
    }
    // A copy would restore the variable twice, the first time while the other object still relies
    // on its value.
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;

private:
    // Kept as a pointer without a copy, so the name must outlive the object; the tests pass
    // literals.
    const char* nome_;
    std::optional<std::string> antes_;
};

// Chosen so that both forms of most values show up: a known and an unknown version, a set and an
// unset key, a signed and an unsigned copy, a link and a plain folder.
FatosDiagnostico fatos_cheios() {
    FatosDiagnostico f;
    f.versao = "0.1.5";
    f.data = "2026-03-01 14:05";
    f.sistema = "macOS 14.4 (23E214) x86_64";
    f.alcancavel = true;
    f.logado = false;
    f.recusas = {"CEPHtmlEngine8-PPRO-24.0.log: Signature verification failed com.vantorell.a"};
    f.programas = {{"Adobe After Effects 2024", "24.1"}, {"Adobe Premiere Pro 2025", std::nullopt}};
    f.hosts = {"Adobe Premiere Pro 2025", "After Effects"};
    // Number, PlayerDebugMode, LogLevel. A missing value is printed as a dash, so the row for 12
    // reads PlayerDebugMode=- LogLevel=4.
    f.chaves_csxs = {{11, "1", std::nullopt}, {12, std::nullopt, "4"}};
    // The three flags are name outside the pattern, signed, and link, in that order. The first id
    // appears three times, twice in the same folder, and the warning lists a folder once per copy:
    // usuario, usuario, comum.
    f.copias = {{"com.vantorell.a", "1.2.0", "usuario", false, true, false},
                {"com.vantorell.a", std::nullopt, "usuario", true, false, true},
                {"com.vantorell.a", "1.0.0", "comum", false, true, false},
                {"com.vantorell.b", "2.0", "comum", false, false, false}};
    f.motor = {".vantorell-trimline: runtime.json presente, revisoes [r1, r2]"};
    return f;
}

// Compares the whole text, so a changed blank line, section order or separator fails here. The
// words are written without accents, while the dash and the middle dot are not ASCII.
TEST(RelatorioDiagnostico, TodasAsSecoesNaOrdem) {
    EXPECT_EQ(escrever_relatorio(fatos_cheios()),
              "Vantorell App 0.1.5 \u2014 diagnostico de 2026-03-01 14:05\n"
              "Sistema: macOS 14.4 (23E214) x86_64\n"
              "Site alcancavel: sim \u00b7 Conta logada: nao\n"
              "\n"
              "[Recusas de assinatura no log do CEP]\n"
              "CEPHtmlEngine8-PPRO-24.0.log: Signature verification failed com.vantorell.a\n"
              "\n"
              "[Programas Adobe]\n"
              "Adobe After Effects 2024 \u2014 versao 24.1 \u2014 CEP ?\n"
              "Adobe Premiere Pro 2025 \u2014 versao ? \u2014 CEP ?\n"
              "Abertos agora: Adobe Premiere Pro 2025, After Effects\n"
              "\n"
              "[Chaves CSXS]\n"
              "CSXS.11 \u2014 PlayerDebugMode=1 LogLevel=-\n"
              "CSXS.12 \u2014 PlayerDebugMode=- LogLevel=4\n"
              "\n"
              "[Extensoes Vantorell]\n"
              "com.vantorell.a 1.2.0 \u2014 pasta usuario \u2014 assinada sim \u2014 link nao\n"
              "com.vantorell.a ? \u2014 pasta usuario (nome fora do padrao) \u2014 assinada nao "
              "\u2014 link sim\n"
              "com.vantorell.a 1.0.0 \u2014 pasta comum \u2014 assinada sim \u2014 link nao\n"
              "com.vantorell.b 2.0 \u2014 pasta comum \u2014 assinada nao \u2014 link nao\n"
              "ATENCAO: com.vantorell.a instalada em mais de uma pasta (usuario, usuario, comum)\n"
              "\n"
              "[Motor de analise]\n"
              ".vantorell-trimline: runtime.json presente, revisoes [r1, r2]\n");
}

// Section titles stay even with nothing to list. Most sections then say so in words, but the CSXS
// one is left with just its title.
TEST(RelatorioDiagnostico, SecoesVazias) {
    FatosDiagnostico f;
    f.versao = "0.1.5";
    f.data = "2026-03-01 14:05";
    // What is left of the system line when name, version and build are all empty: the fixed spaces
    // and brackets around them, then the architecture.
    f.sistema = "  () x86_64";
    EXPECT_EQ(escrever_relatorio(f),
              "Vantorell App 0.1.5 \u2014 diagnostico de 2026-03-01 14:05\n"
              "Sistema:   () x86_64\n"
              "Site alcancavel: nao \u00b7 Conta logada: nao\n"
              "\n"
              "[Recusas de assinatura no log do CEP]\n"
              "nenhuma\n"
              "\n"
              "[Programas Adobe]\n"
              "nenhum Premiere ou After Effects encontrado em /Applications\n"
              "Abertos agora: nenhum\n"
              "\n"
              "[Chaves CSXS]\n"
              "\n"
              "[Extensoes Vantorell]\n"
              "nenhuma\n"
              "\n"
              "[Motor de analise]\n"
              "nenhum\n");
}

// Ids are ordered by byte value, so the capital B (0x42) comes before z (0x7A). The input lists z
// first, which shows the order is not that of appearance. The id with a single copy gets no
// warning.
TEST(RelatorioDiagnostico, AtencaoEmOrdemDeBytesDosIds) {
    FatosDiagnostico f;
    f.copias = {{"com.vantorell.z", "1", "usuario", false, true, false},
                {"com.vantorell.B", "1", "usuario", false, true, false},
                {"com.vantorell.z", "1", "comum", false, true, false},
                {"com.vantorell.B", "1", "comum", false, true, false},
                {"com.vantorell.a", "1", "comum", false, true, false}};
    const std::string r = escrever_relatorio(f);
    const auto b =
        r.find("ATENCAO: com.vantorell.B instalada em mais de uma pasta (usuario, comum)");
    const auto z =
        r.find("ATENCAO: com.vantorell.z instalada em mais de uma pasta (usuario, comum)");
    // Both positions must be real before they are compared: npos is the largest value, so a
    // missing z line would otherwise pass as coming after B.
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(b, z);
    EXPECT_EQ(r.find("ATENCAO: com.vantorell.a"), std::string::npos);
}

// Masking replaces plain text, not whole words, so the user mac also changes macOS into
// %USERNAME%OS. Slashes at the end of the home are dropped before the search, which is why
// /Users/mac// still turns /Users/mac/Library into ~/Library.
TEST(MascararRelatorio, Casos) {
    struct Caso {
        std::string texto;
        // Absent and empty both mean that no home is masked; the cases cover the two.
        std::optional<std::string> home;
        std::optional<std::string> usuario;
        std::string esperado;
    };
    const std::vector<Caso> casos = {
        {"/Users/mac/Library e macOS", "/Users/mac", "mac", "~/Library e %USERNAME%OS"},
        {"/Users/mac/Library", "/Users/mac/", "mac", "~/Library"},
        {"/Users/mac/Library", "/Users/mac//", std::nullopt, "~/Library"},
        // A home of "/" would turn every "/" into "~": nothing is masked for it.
        {"/Applications/Adobe Premiere Pro 2025 /a/b", "/", std::nullopt,
         "/Applications/Adobe Premiere Pro 2025 /a/b"},
        {"/a/b", "//", std::nullopt, "/a/b"},
        {"ab", "", std::nullopt, "ab"},
        {"/home/mac/x", std::nullopt, "mac", "/home/%USERNAME%/x"},
        // Two letters are too short to be masked.
        {"jo e joana", std::nullopt, "jo", "jo e joana"},
        {"joanajoana", std::nullopt, "joana", "%USERNAME%%USERNAME%"},
        // The home first, so the name inside it is not masked twice.
        {"/Users/mac e mac", "/Users/mac", "mac", "~ e %USERNAME%"},
        // Invalid bytes are decoded with replacement and never match the report's own text.
        {"/Users/m\xEF\xBF\xBD", "/Users/m\xFF", std::nullopt, "~"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(mascarar_relatorio(c.texto, c.home, c.usuario), c.esperado) << c.texto;
    }
}

// Lines are grouped by the extension id they name. Just the newest of each id is kept, and after
// that the newest twenty ids.
TEST(RecusasDoLog, UmaPorExtensaoAUltimaNoMaximoVinte) {
    std::vector<std::string> trinta;
    for (int i = 0; i < 30; ++i) {
        trinta.push_back("a.log: " + std::to_string(i) +
                         " Signature verification failed com.vantorell.x");
    }
    // Thirty refusals of one id shrink to the last, number 29, because repeats are removed before
    // the limit of twenty applies.
    EXPECT_EQ(escolher_recusas(trinta), std::vector<std::string>{trinta.back()});
    std::vector<std::string> vinte_e_cinco;
    for (int i = 0; i < 25; ++i) {
        vinte_e_cinco.push_back("a.log: Signature verification failed com.vantorell.x" +
                                std::to_string(i));
    }
    // Twenty-five different ids exceed the limit by five, so x0 to x4 are dropped and x5 to x24
    // remain, still from oldest to newest.
    EXPECT_EQ(escolher_recusas(vinte_e_cinco),
              std::vector<std::string>(vinte_e_cinco.begin() + 5, vinte_e_cinco.end()));
    // An older refusal of another extension keeps its place before a newer one.
    EXPECT_EQ(escolher_recusas(
                  {"a: velho com.vantorell.x", "a: y com.vantorell.y", "a: novo com.vantorell.x"}),
              (std::vector<std::string>{"a: y com.vantorell.y", "a: novo com.vantorell.x"}));
}

class PastaDeLogs : public ::testing::Test {
protected:
    fs::path log(const std::string& nome) const { return pasta_.caminho() / nome; }
    teste::PastaTemporaria pasta_;
};

TEST_F(PastaDeLogs, SoArquivosCepPontoLogDaPropriaPasta) {
    const std::string recusa = "Signature verification failed for extension com.vantorell.a";
    // The refusal is wrapped in spaces and a CRLF ending, which must be trimmed from the result.
    // The last line has the phrase but names no extension, so it does not count.
    escrever_arquivo(log("CEPHtmlEngine8-PPRO-24.0.log"),
                     "outra linha\r\n  " + recusa + "  \r\nSignature verification failed x\n");
    // The next four entries each break one rule: no CEP at the start of the name, no .log ending,
    // a file inside a subfolder, and a folder with a valid log name.
    escrever_arquivo(log("csxs.log"), recusa + "\n");
    escrever_arquivo(log("CEP.txt"), recusa + "\n");
    escrever_arquivo(log("sub") / "CEPdentro.log", recusa + " com.vantorell.b\n");
    fs::create_directory(log("CEPpasta.log"));
    EXPECT_EQ(linhas_de_recusa(pasta_.caminho()),
              std::vector<std::string>{"CEPHtmlEngine8-PPRO-24.0.log: " + recusa});
    // A folder that does not exist gives no lines rather than an error, as on a machine where no
    // log was ever written.
    EXPECT_TRUE(linhas_de_recusa(pasta_.caminho() / "nao-existe").empty());
}

TEST_F(PastaDeLogs, LogsHostisNaoTravamNemContam) {
    const std::string recusa = "Signature verification failed com.vantorell.";
    escrever_arquivo(log("CEPbom.log"), recusa + "bom\n");
    // Not UTF-8 anywhere: the whole file is skipped.
    escrever_arquivo(log("CEPruim.log"), recusa + "ruim\nbyte \xFF aqui\n");
    // A FIFO and links (one to an endless device) are never opened for reading.
    ASSERT_EQ(::mkfifo(log("CEPfifo.log").c_str(), 0600), 0);
    // Reading this one would never reach an end, so the kind of entry has to be checked before its
    // content. The link below leads to a good log and must be passed over too, or its refusal
    // would be counted twice.
    fs::create_symlink("/dev/zero", log("CEPzero.log"));
    fs::create_symlink(log("CEPbom.log"), log("CEPlink.log"));
    // A line far too long to be a log line is passed over, the next one is read.
    escrever_arquivo(log("CEPlonga.log"), std::string(kLimiteLinhaLogCep + 10, 'a') + recusa +
                                              "perdida\n" + recusa + "longa\n");
    // The count is checked first, because the set below would hide a line returned twice. The set
    // in turn keeps the test free of any order between files.
    EXPECT_EQ(linhas_de_recusa(pasta_.caminho()).size(), 2u);
    const auto linhas = linhas_de_recusa(pasta_.caminho());
    std::set<std::string> achadas(linhas.begin(), linhas.end());
    EXPECT_EQ(achadas, (std::set<std::string>{"CEPbom.log: " + recusa + "bom",
                                              "CEPlonga.log: " + recusa + "longa"}));
}

TEST_F(PastaDeLogs, LogEnormeEhLidoPeloFim) {
    // A sparse 4 GB log whose newest line is a refusal: only its end is read.
    const std::string recusa = "Signature verification failed com.vantorell.enorme";
    {
        const int fd = ::open(log("CEPenorme.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // The operand is widened before the shift, since 4 << 30 does not fit in an int. The
        // result is 4294967296 bytes, of which almost none are written to disk.
        const off_t fim = off_t{4} << 30;
        // Puts a newline just before the refusal. The text has 50 characters, so with its own
        // newline it starts at fim - 51 and this byte lands at fim - 52. Without it the refusal
        // would be the tail of the long run of zeros and be skipped with it.
        ASSERT_EQ(::pwrite(fd, "\n", 1, fim - 1 - static_cast<off_t>(recusa.size()) - 1), 1);
        const std::string cauda = recusa + "\n";
        ASSERT_EQ(::pwrite(fd, cauda.data(), cauda.size(), fim - static_cast<off_t>(cauda.size())),
                  static_cast<ssize_t>(cauda.size()));
        ::close(fd);
    }
    // The zeros before it are one endless line, far past the line cap: skipped.
    EXPECT_EQ(linhas_de_recusa(pasta_.caminho()),
              std::vector<std::string>{"CEPenorme.log: " + recusa});
}

// A program is listed when its folder holds an application of the same name. Whether a version can
// be read is a separate matter: three of the four listed here have none.
TEST(ProgramasAdobe, PastasComAplicativoDentro) {
    teste::PastaTemporaria raiz;
    const fs::path apps = raiz.caminho() / "Applications";
    // A line break and a tab separate the key from its value, and the value has spaces around it,
    // so the reader must accept the first and trim the second.
    const auto plist = [](const std::string& versao) {
        return "<plist><dict><key>CFBundleName</key><string>x</string>"
               "<key>CFBundleShortVersionString</key>\n\t<string> " +
               versao + " </string></dict></plist>";
    };
    escrever_arquivo(apps / "Adobe Premiere Pro 2025" / "Adobe Premiere Pro 2025.app" / "Contents" /
                         "Info.plist",
                     plist("25.1"));
    // Has a build key but not the short version one. The program is still listed, and the other
    // key is not used in its place.
    escrever_arquivo(apps / "Adobe After Effects 2024" / "Adobe After Effects 2024.app" /
                         "Contents" / "Info.plist",
                     "<plist><key>CFBundleVersion</key><string>1</string></plist>");
    // Without its inner application: not listed.
    fs::create_directories(apps / "Adobe Premiere Pro 2023" / "outra coisa.app");
    // The inner application through a link counts; a plist that is not UTF-8 gives no version.
    fs::create_directories(raiz.caminho() / "real.app" / "Contents");
    // The version text is well formed; the one bad byte at the end makes the whole plist unusable.
    escrever_arquivo(raiz.caminho() / "real.app" / "Contents" / "Info.plist",
                     plist("1.0") + "\xFF");
    fs::create_directories(apps / "Adobe Premiere Pro Beta");
    fs::create_symlink(raiz.caminho() / "real.app",
                       apps / "Adobe Premiere Pro Beta" / "Adobe Premiere Pro Beta.app");
    // A FIFO as Info.plist: no version, no hang.
    fs::create_directories(apps / "Adobe After Effects 2025" / "Adobe After Effects 2025.app" /
                           "Contents");
    ASSERT_EQ(::mkfifo((apps / "Adobe After Effects 2025" / "Adobe After Effects 2025.app" /
                        "Contents" / "Info.plist")
                           .c_str(),
                       0600),
              0);
    // Case as written.
    fs::create_directories(apps / "adobe premiere pro 2025" / "adobe premiere pro 2025.app");
    escrever_arquivo(apps / "Adobe Photoshop 2025" / "Adobe Photoshop 2025.app" / "x", "");
    // The result is sorted by folder name, not by order of creation. On a volume that ignores case
    // the lower-case path above is the existing Premiere folder, and elsewhere it is a separate
    // one that must not match, so the count is four either way.
    const auto programas = listar_programas_adobe(apps);
    ASSERT_EQ(programas.size(), 4u);
    EXPECT_EQ(programas[0].pasta, "Adobe After Effects 2024");
    EXPECT_EQ(programas[0].versao, std::nullopt);
    EXPECT_EQ(programas[1].pasta, "Adobe After Effects 2025");
    EXPECT_EQ(programas[1].versao, std::nullopt);
    EXPECT_EQ(programas[2].pasta, "Adobe Premiere Pro 2025");
    EXPECT_EQ(programas[2].versao, "25.1");
    EXPECT_EQ(programas[3].pasta, "Adobe Premiere Pro Beta");
    EXPECT_EQ(programas[3].versao, std::nullopt);
    EXPECT_TRUE(listar_programas_adobe(raiz.caminho() / "nada").empty());
}

// The version is the first string element after the key, so the integer in between is skipped and
// " 2 " becomes 2. An empty element is a value, unlike a string placed before the key or one that
// is never closed, which give no version.
TEST(ProgramasAdobe, VersaoDoInfoPlist) {
    const std::string k = "<key>CFBundleShortVersionString</key>";
    EXPECT_EQ(versao_do_info_plist(k + "<string>24.0</string>"), "24.0");
    EXPECT_EQ(versao_do_info_plist(k + "<integer>1</integer><string> 2 </string>"), "2");
    EXPECT_EQ(versao_do_info_plist(k + "<string></string>"), "");
    EXPECT_EQ(versao_do_info_plist("<string>1</string>" + k), std::nullopt);
    EXPECT_EQ(versao_do_info_plist(k + "<string>1"), std::nullopt);
    EXPECT_EQ(versao_do_info_plist("<key>CFBundleVersion</key><string>1</string>"), std::nullopt);
}

// Stands for a program that ran to its end, whatever its exit status.
ResultadoPrograma saida(std::string texto, int codigo = 0) {
    ResultadoPrograma r;
    r.codigo_saida = codigo;
    r.saida = std::move(texto);
    return r;
}

// Stands for a program that gave no result at all, as opposed to one that ended with a bad status.
RespostaPrograma falha(CodigoFalhaPrograma codigo) {
    return std::unexpected(FalhaPrograma{codigo, "x"});
}

TEST(LeitorDeProgramas, RespostasEPadroes) {
    // Answers are handed out in the order of the calls: name, version and build from sw_vers, then
    // PlayerDebugMode and LogLevel from defaults. Moving a call below changes which answer it
    // gets.
    ProgramasRoteirizados programas({saida(" macOS\n"), saida("14.4\n", 1),
                                     falha(CodigoFalhaPrograma::falha), saida("1\n"),
                                     saida("", 1)});
    LeitorDeProgramas leitor(programas,
                             {"/x/sw_vers", "/x/defaults", std::chrono::milliseconds(300)});
    EXPECT_EQ(leitor.ler_sw_vers("-productName"), "macOS");
    // Its exit status is not looked at.
    EXPECT_EQ(leitor.ler_sw_vers("-productVersion"), "14.4");
    // The scripted failure becomes an empty string, so the report can still be written with a gap
    // in the system line.
    EXPECT_EQ(leitor.ler_sw_vers("-buildVersion"), "");
    // One key answers and the other ends with status 1 and no output. The row is kept with just
    // the value that was found.
    const auto chaves = leitor.ler_chaves_csxs(11);
    ASSERT_TRUE(chaves);
    EXPECT_EQ(chaves->numero, 11);
    EXPECT_EQ(chaves->player_debug_mode, "1");
    EXPECT_EQ(chaves->log_level, std::nullopt);
    const auto pedidos = programas.pedidos();
    // Checks the exact commands and the time limit handed to them, since the scripted answers
    // would be the same for wrong arguments.
    ASSERT_EQ(pedidos.size(), 5u);
    EXPECT_EQ(pedidos[0].executavel, "/x/sw_vers");
    EXPECT_EQ(pedidos[0].argumentos, std::vector<std::string>{"-productName"});
    EXPECT_EQ(pedidos[0].limite, std::chrono::milliseconds(300));
    EXPECT_EQ(pedidos[3].executavel, "/x/defaults");
    EXPECT_EQ(pedidos[3].argumentos,
              (std::vector<std::string>{"read", "com.adobe.CSXS.11", "PlayerDebugMode"}));
    EXPECT_EQ(pedidos[4].argumentos,
              (std::vector<std::string>{"read", "com.adobe.CSXS.11", "LogLevel"}));
}

// Two kinds of failure stop further runs: running past the time limit and not being able to start.
// The reader remembers this per program, so giving up on sw_vers does not prevent the first try of
// defaults.
TEST(LeitorDeProgramas, ProgramaQuePassaDoTempoNaoRodaDeNovo) {
    ProgramasRoteirizados programas(
        {falha(CodigoFalhaPrograma::tempo_esgotado), falha(CodigoFalhaPrograma::nao_iniciou)});
    LeitorDeProgramas leitor(programas,
                             {"/x/sw_vers", "/x/defaults", std::chrono::milliseconds(50)});
    EXPECT_EQ(leitor.ler_sw_vers("-productName"), "");
    EXPECT_EQ(leitor.ler_sw_vers("-productVersion"), "");
    // Six version numbers with two keys each could mean twelve runs of a program that is not
    // there. The first failure settles the rest, and no row is returned for any of them.
    for (int n = 9; n <= 14; ++n) {
        EXPECT_FALSE(leitor.ler_chaves_csxs(n));
    }
    // One run of each: the hung one and the missing one are not tried again.
    EXPECT_EQ(programas.pedidos().size(), 2u);
}

// A line needs one of the two known folders. The runtime file and the revisions are reported
// independently, so either may be missing while the other is shown.
TEST(MotorDeAnalise, LinhasDasDuasPastas) {
    teste::PastaTemporaria home;
    EXPECT_TRUE(linhas_do_motor(home.caminho()).empty());
    EXPECT_TRUE(linhas_do_motor(std::nullopt).empty());
    escrever_arquivo(home.caminho() / ".vantorell-quillmoss" / "runtime.json", "{}");
    fs::create_directories(home.caminho() / ".vantorell-trimline" / "engine" / "r7");
    // Only an empty folder: no line.
    fs::create_directories(home.caminho() / ".vantorell-outra" / "engine" / "r1");
    // The third folder is laid out just like the trimline one yet gives no line, so the name
    // decides. The order is fixed as well: trimline comes first although quillmoss was created
    // earlier and sorts before it.
    EXPECT_EQ(
        linhas_do_motor(home.caminho()),
        (std::vector<std::string>{".vantorell-trimline: runtime.json AUSENTE, revisoes [r7]",
                                  ".vantorell-quillmoss: runtime.json presente, revisoes []"}));
    // runtime.json counts as present whatever it is, links followed.
    fs::remove(home.caminho() / ".vantorell-quillmoss" / "runtime.json");
    // Replaces the file with a folder of the same name, which must still be reported as present:
    // the check is for existence, not for content.
    fs::create_directory(home.caminho() / ".vantorell-quillmoss" / "runtime.json");
    EXPECT_EQ(linhas_do_motor(home.caminho()).back(),
              ".vantorell-quillmoss: runtime.json presente, revisoes []");
}

// The whole command: real child programs (stand-in scripts, one of them hanging), real folders
// under a temp HOME and root, the fake site.
class ComandoDiagnostico : public ::testing::Test {
protected:
    // The configuration has to be complete before the state is created from it; a test that
    // changes how the site is reached must build the state again.
    ComandoDiagnostico() {
        configuracao_ = site_.configuracao();
        // Applications and the shared extensions folder are looked up under this root, so what is
        // installed on the machine running the test does not show up in the report.
        configuracao_.raiz_sistema = raiz_.caminho();
        configuracao_.programa_sw_vers = programas_.caminho() / "sw_vers";
        configuracao_.programa_defaults = programas_.caminho() / "defaults";
        configuracao_.limite_programa_diagnostico = std::chrono::milliseconds(500);
        script("sw_vers", "case \"$1\" in -productName) echo macOS;; -productVersion) echo "
                          "14.4;; -buildVersion) echo 23E214;; esac\n");
        // One key of one version has a value and everything else ends with status 1, so the report
        // must show a single CSXS row, number 11, with a dash for LogLevel.
        script("defaults", "[ \"$2\" = com.adobe.CSXS.11 ] && [ \"$3\" = PlayerDebugMode ] && "
                           "{ echo 1; exit 0; }\nexit 1\n");
        // Success without content: being reachable must not depend on an exact 200. The 401 below
        // stands for a visitor who is not logged in.
        site_.rota("GET", "/api/health", RespostaFalsa::json("{}", 204));
        site_.rota("GET", "/api/account/overview", RespostaFalsa::json("{}", 401));
        estado_ =
            teste::criar_estado_de_teste(configuracao_, home_.caminho() / "sessao.bin").estado;
        // A borrowed pointer into tempo_, which therefore has to live as long as the reports that
        // use it.
        servicos_.bloqueantes = &tempo_.bloqueantes();
        servicos_.programas = criar_programas_do_sistema();
        servicos_.hosts = [] {
            return std::vector<std::string>{"Adobe Premiere Pro 2025"};
        };
        // Inside the temporary home, so the masking has a real path to hide when a log line
        // mentions it.
        servicos_.pasta_logs = home_.caminho() / "Library" / "Logs" / "CSXS";
    }

    // Writes over a script of the same name, which is how a test replaces a default from the
    // constructor. The execute permission is needed because the file is started as a program.
    void script(const std::string& nome, const std::string& corpo) {
        escrever_arquivo(programas_.caminho() / nome, "#!/bin/sh\n" + corpo);
        fs::permissions(programas_.caminho() / nome, fs::perms(0755));
    }

    // The command returns its text encoded as a JSON string, so it is decoded before the tests
    // search it; otherwise line breaks would still be escapes. The error is read just when the
    // check fails, and an empty text is then returned so the caller's own checks fail instead of
    // reading a missing value.
    std::string relatorio() {
        const auto r = diagnostico(*estado_, configuracao_, servicos_);
        EXPECT_TRUE(r) << r.error().mensagem;
        return r ? nlohmann::json::parse(*r).get<std::string>() : std::string();
    }

    // Declared first, so HOME already points to the temporary folder when the other members are
    // built, and the folder is removed after they are gone.
    teste::HomeTemporario home_;
    teste::SiteFalso site_;
    teste::PastaTemporaria raiz_;
    teste::PastaTemporaria programas_;
    Configuracao configuracao_;
    std::unique_ptr<Estado> estado_;
    ServicosDiagnostico servicos_;
    TempoDeExecucao tempo_;
};

TEST_F(ComandoDiagnostico, RelatorioInteiroMascarado) {
    // A user name that is part of macOS, so the system line must come out as %USERNAME%OS. It
    // shows that masking runs over the finished text and not just over paths.
    const Ambiente usuario("USER", "mac");
    const fs::path usuario_cep =
        home_.caminho() / "Library" / "Application Support" / "Adobe" / "CEP" / "extensions";
    teste::escrever_arquivo(usuario_cep / "com.vantorell.a" / "CSXS" / "manifest.xml",
                            R"(<ExtensionManifest ExtensionBundleId="com.vantorell.a" )"
                            R"(ExtensionBundleVersion="1.2.0"/>)");
    // The content is a single letter: for the report, having this file is what makes a copy
    // signed. The copy in the shared folder lacks it and is listed as unsigned.
    teste::escrever_arquivo(usuario_cep / "com.vantorell.a" / "META-INF" / "signatures.xml", "x");
    // The folder is called A, but the manifest gives the same id as the user's copy. The warning
    // about two folders depends on the id being read from there.
    teste::escrever_arquivo(pasta_cep_comum(raiz_.caminho()) / "A" / "CSXS" / "manifest.xml",
                            R"(<ExtensionManifest ExtensionBundleId="com.vantorell.a" )"
                            R"(ExtensionBundleVersion="1.0.0"/>)");
    // Puts the full home path in the middle of a line, so the masked form ~/x proves that text
    // taken from logs is masked too.
    teste::escrever_arquivo(servicos_.pasta_logs / "CEP8.log", "Signature verification failed " +
                                                                   home_.caminho().string() +
                                                                   "/x com.vantorell.a\n");
    const std::string r = relatorio();
    EXPECT_TRUE(r.starts_with("Vantorell App 0.1.5 \u2014 diagnostico de 20")) << r;
    EXPECT_NE(r.find("\nSistema: %USERNAME%OS 14.4 (23E214) x86_64\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\nSite alcancavel: sim \u00b7 Conta logada: nao\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\nCEP8.log: Signature verification failed ~/x com.vantorell.a\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\nAbertos agora: Adobe Premiere Pro 2025\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\n[Chaves CSXS]\nCSXS.11 \u2014 PlayerDebugMode=1 LogLevel=-\n\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\ncom.vantorell.a 1.2.0 \u2014 pasta usuario \u2014 assinada sim \u2014 "
                     "link nao\ncom.vantorell.a 1.0.0 \u2014 pasta comum \u2014 assinada nao "
                     "\u2014 link nao\nATENCAO: com.vantorell.a instalada em mais de uma pasta "
                     "(usuario, comum)\n"),
              std::string::npos)
        << r;
    // Nothing of the home folder's path is left.
    EXPECT_EQ(r.find(home_.caminho().string()), std::string::npos) << r;
    // The report only reads: the gate stays free.
    EXPECT_TRUE(estado_->operacao.tentar().has_value());
}

// Statuses 200 and 204 count as reachable, while a redirect or a server error does not. For the
// account, 200 means logged in, and both 401 and 500 mean not logged in rather than making the
// command fail.
TEST_F(ComandoDiagnostico, SiteEContaComoRespondem) {
    struct Caso {
        int saude;
        int conta;
        std::string linha;
    };
    for (const Caso& c :
         std::vector<Caso>{{204, 200, "Site alcancavel: sim \u00b7 Conta logada: sim"},
                           {503, 401, "Site alcancavel: nao \u00b7 Conta logada: nao"},
                           {301, 500, "Site alcancavel: nao \u00b7 Conta logada: nao"},
                           {200, 200, "Site alcancavel: sim \u00b7 Conta logada: sim"}}) {
        site_.rota("GET", "/api/health", RespostaFalsa::json("{}", c.saude));
        site_.rota("GET", "/api/account/overview", RespostaFalsa::json("{}", c.conta));
        EXPECT_NE(relatorio().find("\n" + c.linha + "\n"), std::string::npos) << c.saude;
    }
    // No answer at all: a site that refuses connections.
    teste::PortaFechada fechada;
    // Sends the connections meant for the site to a local port where nothing listens, so the
    // attempt fails at once without leaving the machine.
    configuracao_.conectar_a = {"site.test:443:127.0.0.1:" + std::to_string(fechada.porta())};
    // The earlier state was built with the old address, so it is replaced for the change to take
    // effect.
    estado_ = teste::criar_estado_de_teste(configuracao_, home_.caminho() / "sessao.bin").estado;
    EXPECT_NE(relatorio().find("\nSite alcancavel: nao \u00b7 Conta logada: nao\n"),
              std::string::npos);
}

TEST_F(ComandoDiagnostico, ProgramasAusentesOuTravadosDaoOPadrao) {
    // Sleeps far beyond the limit of 500 ms. The 20 second bound below is shorter than this sleep,
    // so even one run left to finish would fail the test.
    script("sw_vers", "sleep 30\n");
    configuracao_.programa_defaults = programas_.caminho() / "nao-existe";
    const auto antes = std::chrono::steady_clock::now();
    const std::string r = relatorio();
    // All three sw_vers values are empty here, although the program was started just once: after
    // the first time-out the other two are not asked for.
    EXPECT_NE(r.find("\nSistema:   () x86_64\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\n[Chaves CSXS]\n\n[Extensoes Vantorell]\n"), std::string::npos) << r;
    // The hung program was run once and killed at its limit, not three times (a safety
    // bound well above one limit, not a speed goal).
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(20));
}

TEST_F(ComandoDiagnostico, HomeRaizContinuaLegivel) {
    // Changed after the fixture was built, so its folders and log path still point to the
    // temporary home. These locals are destroyed before the fixture, which then finds HOME as it
    // had set it.
    const Ambiente home("HOME", "/");
    const Ambiente usuario("USER", "root");
    const std::string r = relatorio();
    // Every "/" is still there; only the login name is masked.
    EXPECT_NE(r.find("\n[Programas Adobe]\nnenhum Premiere ou After Effects encontrado em "
                     "/Applications\n"),
              std::string::npos)
        << r;
    // With / as home, a single replaced slash would leave a tilde somewhere in the text, so its
    // absence covers the whole report.
    EXPECT_EQ(r.find('~'), std::string::npos) << r;
}

// The final slash must neither stop the masking, which should give ~/Library without a doubled or
// lost slash, nor keep the engine folders from being found.
TEST_F(ComandoDiagnostico, HomeComBarraNoFim) {
    const Ambiente home("HOME", home_.caminho().string() + "/");
    teste::escrever_arquivo(home_.caminho() / ".vantorell-trimline" / "runtime.json", "{}");
    teste::escrever_arquivo(servicos_.pasta_logs / "CEP8.log", "Signature verification failed " +
                                                                   home_.caminho().string() +
                                                                   "/Library com.vantorell.a\n");
    const std::string r = relatorio();
    EXPECT_NE(r.find("CEP8.log: Signature verification failed ~/Library com.vantorell.a\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\n.vantorell-trimline: runtime.json presente, revisoes []\n"),
              std::string::npos)
        << r;
}

// All three services are optional. Without a program runner the system line is blank, without a
// host lookup no program is listed as open, and without the pool for blocking work the report is
// still produced.
TEST_F(ComandoDiagnostico, SemProgramasESemPool) {
    servicos_.programas.reset();
    servicos_.bloqueantes = nullptr;
    servicos_.hosts = nullptr;
    const std::string r = relatorio();
    EXPECT_NE(r.find("\nSistema:   () x86_64\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\nAbertos agora: nenhum\n"), std::string::npos) << r;
}

} // namespace
} // namespace vantorell
