/*
 * Exercises the lock file that keeps two programs from changing one extension's folder at once:
 * how it is taken, refused, taken over and released. Most cases put a file at the lock's path by
 * hand, set its age against a fixed clock, call travar_pasta_da_extensao, and then check both the
 * result and what remains in the folder. A returned TravaPasta owns the file until soltar_trava or
 * the end of its scope. The temporary home is declared before the lock in each case, so it is
 * still there when the lock lets go. Two cases cover takers that race for a stale lock.
 */
#include "apoio/home_temporario.hpp"
#include "apoio_pastas.hpp"
#include "local/trava.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::escrever_arquivo;
using teste::HomeTemporario;
using teste::ler_arquivo;
using teste::nomes_em;
using teste::pid_morto;
using Processo = teste::ProcessoFilho;

// Expected whenever the lock may still belong to someone, which includes a file too new to be
// given up although its text can't be read.
constexpr std::string_view dono_vivo =
    "A atualização automática do painel está trocando esta extensão agora.";
// Expected when no lock can be made there at all: a refused name, or a folder standing in the
// lock's place.
constexpr std::string_view sem_trava = "Não deu para travar a pasta da extensão.";
constexpr std::int64_t minuto = 60000;

// Sets access and modification time from milliseconds: 1766999999999 becomes 1766999999 s and
// 999000000 ns. With AT_SYMLINK_NOFOLLOW a link gets the time itself and its target keeps its own.
void mudar_mtime(const fs::path& p, std::int64_t ms) {
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = ms / 1000;
    t[0].tv_nsec = t[1].tv_nsec = (ms % 1000) * 1000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// Spelled out by hand and not asked of the code under test, so a change of the lock folder makes
// these cases fail.
fs::path pasta_de(const HomeTemporario& h) {
    return h.caminho() / "Library" / "Application Support" / "Vantorell" / "updates";
}

TEST(Trava, SemArquivoTomaEGravaODonoESoltaApaga) {
    HomeTemporario home;
    const RelogioFixo relogio(1767000000123);
    auto trava = travar_pasta_da_extensao("com.vantorell.painel", relogio);
    ASSERT_TRUE(trava) << trava.error();
    const fs::path arquivo = pasta_de(home) / "com.vantorell.painel.lock";
    EXPECT_EQ(trava->caminho(), arquivo);
    // The exact text counts, member order included, since other programs read this file.
    EXPECT_EQ(ler_arquivo(arquivo),
              "{\"pid\":" + std::to_string(::getpid()) + ",\"at\":1767000000123,\"by\":\"app\"}");
    EXPECT_EQ(nomes_em(pasta_de(home)), std::vector<std::string>{"com.vantorell.painel.lock"});
    struct stat st {};
    ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1U); // the hidden name it was written under is gone
    soltar_trava(*trava);
    EXPECT_FALSE(fs::exists(arquivo));
    soltar_trava(*trava); // once only: a second release does nothing
    EXPECT_TRUE(fs::is_directory(pasta_de(home)));
}

TEST(Trava, SemHomeFicaNaPastaTemporaria) {
    HomeTemporario home;
    ::unsetenv("HOME");
    // The process id makes the name this run's own in the fallback folder.
    const std::string bundle = "com.vantorell.teste" + std::to_string(::getpid());
    {
        auto trava = travar_pasta_da_extensao(bundle);
        ASSERT_TRUE(trava) << trava.error();
        EXPECT_EQ(trava->caminho(), home.temporaria() / "Vantorell/updates" / (bundle + ".lock"));
        EXPECT_TRUE(fs::exists(trava->caminho()));
    }
    // Nobody called soltar_trava: the end of the block above released the lock.
    EXPECT_FALSE(fs::exists(home.temporaria() / "Vantorell/updates" / (bundle + ".lock")));
}

TEST(Trava, QuemSaiDeEscopoSoltaUmaVezSo) {
    HomeTemporario home;
    const fs::path arquivo = pasta_de(home) / "com.vantorell.a.lock";
    {
        auto trava = travar_pasta_da_extensao("com.vantorell.a");
        ASSERT_TRUE(trava);
        // The move hands over the file without releasing it. At the end of the block movida is
        // destroyed first and deletes the file; the moved-from object follows and must have
        // nothing left to release.
        TravaPasta movida = std::move(*trava);
        EXPECT_TRUE(fs::exists(arquivo));
    }
    EXPECT_FALSE(fs::exists(arquivo));
}

// The lock file a panel (or a crash) left: what it holds decides whether it is taken over.
TEST(Trava, ArquivoExistenteDecideSePodeTomar) {
    const std::int64_t agora = 1767000000000;
    const std::string eu = std::to_string(::getpid());
    // Gives a process id that is alive and is not ours for as long as the table runs.
    Processo outro({"/bin/sleep", "60"});
    const std::string vivo = std::to_string(outro.pid());
    const std::string morto = std::to_string(pid_morto());
    auto registro = [](const std::string& pid, std::int64_t at) {
        return "{\"pid\":" + pid + ",\"at\":" + std::to_string(at) + ",\"by\":\"painel\"}";
    };
    // tomada tells whether the lock must be taken over; if not, the call must fail and leave the
    // file as it was.
    struct Caso {
        const char* nome;
        std::string conteudo;
        std::int64_t mtime; // of the file, in ms
        bool tomada;
    };
    // For text that can't be read as a record, the file's own age decides: 9 s old is still
    // refused and 11 s old is taken, as a writer may be halfway through.
    const std::int64_t velho = agora - 11000;
    // A readable record is judged by its owner and its "at", not by mtime. A dead or impossible
    // pid is taken at once. A live one holds until 30 minutes have passed, limit included: exactly
    // 1800000 ms is taken, 1 ms less is not. A time in the future counts as not old, and the
    // smallest int64, where agora - at would overflow, counts as old. Complete JSON that lacks a
    // proper pid, at or by is taken without waiting, while empty or cut text waits for its age.
    const std::vector<Caso> casos = {
        {"eu ha 10 min", registro(eu, agora - 10 * minuto), agora, false},
        {"eu ha 30 min", registro(eu, agora - 30 * minuto), agora, true},
        {"eu ha 30 min menos 1 ms", registro(eu, agora - 30 * minuto + 1), agora, false},
        {"eu no futuro", registro(eu, agora + 600 * minuto), agora, false},
        {"idade que transborda", registro(eu, std::numeric_limits<std::int64_t>::min()), agora,
         true},
        {"outro processo vivo", registro(vivo, agora - minuto), agora, false},
        {"processo que acabou", registro(morto, agora), agora, true},
        {"pid 0", registro("0", agora), agora, true},
        {"pid -1", registro("-1", agora), agora, true},
        {"pid acima de 32 bits", registro("2147483648", agora), agora, true},
        {"pid fracionario", registro("1.5", agora), agora, true},
        {"sem by", "{\"pid\":" + eu + ",\"at\":" + std::to_string(agora) + "}", agora, true},
        {"by que nao e texto", "{\"pid\":" + eu + ",\"at\":1,\"by\":7}", agora, true},
        {"sem at", "{\"pid\":" + eu + ",\"by\":\"x\"}", agora, true},
        {"nao e objeto", "[1,2,3]", agora, true},
        {"com BOM", "\xEF\xBB\xBF" + registro(eu, agora), agora, false},
        {"outra ordem e membros a mais",
         "{\"by\":\"painel\",\"v\":[1],\"at\":" + std::to_string(agora) + ",\"pid\":" + eu + "}",
         agora, false},
        {"vazio recem criado", "", agora - 9000, false},
        {"vazio ha 11 s", "", velho, true},
        {"vazio com mtime no futuro", "", agora + minuto, false},
        {"cortado recem criado", "{\"pid\":" + eu + ",\"a", agora, false},
        {"cortado ha 11 s", "{\"pid\":" + eu + ",\"a", velho, true},
        {"lixo binario velho", std::string("\x00\xff\xfe garbage", 12), velho, true},
        {"lixo recem escrito", "garbage", agora - 1, false},
        {"enorme e velho", std::string(200000, ' ') + registro(eu, agora), velho, true},
        {"membro repetido velho",
         "{\"pid\":" + eu + ",\"pid\":" + eu + ",\"at\":" + std::to_string(agora) + ",\"by\":\"\"}",
         velho, true},
    };
    for (const Caso& c : casos) {
        HomeTemporario home;
        const RelogioFixo relogio(agora);
        const fs::path arquivo = pasta_de(home) / "com.vantorell.painel.lock";
        escrever_arquivo(arquivo, c.conteudo);
        // Has to follow the write, which sets the modification time to the present.
        mudar_mtime(arquivo, c.mtime);
        auto trava = travar_pasta_da_extensao("com.vantorell.painel", relogio);
        if (c.tomada) {
            ASSERT_TRUE(trava) << c.nome << ": " << trava.error();
            // value_or("") turns a missing file into text that holds no owner, so the comparison
            // fails and no empty optional is read.
            EXPECT_EQ(dono_do_texto(ler_arquivo(arquivo).value_or("")),
                      (DonoTrava{::getpid(), agora, "app"}))
                << c.nome;
        } else {
            ASSERT_FALSE(trava) << c.nome;
            EXPECT_EQ(trava.error(), dono_vivo) << c.nome;
            EXPECT_EQ(ler_arquivo(arquivo), c.conteudo) << c.nome;
        }
        // Whatever happened, nothing hidden stays in the shared folder.
        EXPECT_EQ(nomes_em(pasta_de(home)), std::vector<std::string>{"com.vantorell.painel.lock"})
            << c.nome;
    }
    // The live other process was only probed, never signalled.
    EXPECT_EQ(::kill(outro.pid(), 0), 0);
}

TEST(Trava, OQueNaoEArquivoNoLugarDaTrava) {
    const std::int64_t agora = 1767000000000;
    const RelogioFixo relogio(agora);
    {
        // A folder is never taken for a lock, nor removed.
        HomeTemporario home;
        const fs::path lugar = pasta_de(home) / "com.vantorell.a.lock";
        escrever_arquivo(lugar / "dentro", "x");
        // Aged after the file inside was made, since creating an entry renews the folder's time.
        // At an hour old, the refusal can't be due to the folder being new.
        mudar_mtime(lugar, agora - 60 * minuto);
        auto trava = travar_pasta_da_extensao("com.vantorell.a", relogio);
        ASSERT_FALSE(trava);
        EXPECT_EQ(trava.error(), sem_trava);
        EXPECT_EQ(ler_arquivo(lugar / "dentro"), "x");
    }
    {
        // An old link in its place is replaced by a real lock; what it pointed to stays.
        HomeTemporario home;
        const fs::path fora = home.caminho() / "fora.txt";
        escrever_arquivo(fora, "{\"pid\":1,\"at\":1,\"by\":\"x\"}");
        const fs::path lugar = pasta_de(home) / "com.vantorell.a.lock";
        fs::create_directories(lugar.parent_path());
        fs::create_symlink(fora, lugar);
        // Ages the link, not fora.txt: a fresh link would still fall within the waiting time.
        mudar_mtime(lugar, agora - minuto);
        auto trava = travar_pasta_da_extensao("com.vantorell.a", relogio);
        ASSERT_TRUE(trava) << trava.error();
        EXPECT_FALSE(fs::is_symlink(lugar));
        EXPECT_EQ(ler_arquivo(fora), "{\"pid\":1,\"at\":1,\"by\":\"x\"}");
    }
    {
        // A FIFO is not read (that would hang) and, once old, is replaced.
        HomeTemporario home;
        const fs::path lugar = pasta_de(home) / "com.vantorell.a.lock";
        fs::create_directories(lugar.parent_path());
        ASSERT_EQ(::mkfifo(lugar.c_str(), 0644), 0);
        mudar_mtime(lugar, agora - minuto);
        auto trava = travar_pasta_da_extensao("com.vantorell.a", relogio);
        ASSERT_TRUE(trava) << trava.error();
        // is_regular_file tells the new lock from the FIFO, which would pass a plain check for
        // existence.
        EXPECT_TRUE(fs::is_regular_file(lugar));
    }
}

TEST(Trava, FalhasAoCriar) {
    HomeTemporario home;
    // A file where the lock folder must be: the system's text alone.
    escrever_arquivo(pasta_de(home), "");
    auto trava = travar_pasta_da_extensao("com.vantorell.a");
    ASSERT_FALSE(trava);
    EXPECT_EQ(trava.error(), texto_do_erro(ENOTDIR));

    // A name that would leave the folder is refused before anything is made.
    fs::remove(pasta_de(home));
    // A path that climbs out, a name with a slash, a single word without dots, and an empty name.
    // The folder was removed just before, so the last check shows that none of these calls created
    // it.
    for (const char* ruim : {"../../com.vantorell.a", "com.vantorell.a/b", "painel", ""}) {
        auto r = travar_pasta_da_extensao(ruim);
        ASSERT_FALSE(r) << ruim;
        EXPECT_EQ(r.error(), sem_trava);
    }
    EXPECT_FALSE(fs::exists(pasta_de(home)));
}

TEST(Trava, SoltarNaoApagaATravaDeOutro) {
    HomeTemporario home;
    auto trava = travar_pasta_da_extensao("com.vantorell.a");
    ASSERT_TRUE(trava);
    // Someone decided we were gone and put a lock of their own in its place.
    fs::remove(trava->caminho());
    escrever_arquivo(trava->caminho(), "{\"pid\":1,\"at\":1,\"by\":\"painel\"}");
    // The handle still carries the same path, so the release has to look at whose file is there
    // before deleting it.
    soltar_trava(*trava);
    EXPECT_EQ(ler_arquivo(trava->caminho()), "{\"pid\":1,\"at\":1,\"by\":\"painel\"}");
}

// Takers racing for one stale lock: the one that removes it and creates its own must not
// have its fresh lock removed by a slower taker that read the stale one too.
TEST(Trava, SoUmVenceAOutrosQueDisputamUmaTravaVelha) {
    HomeTemporario home;
    const std::string morto = std::to_string(pid_morto());
    const fs::path arquivo = pasta_de(home) / "com.vantorell.a.lock";
    // Whether the takers really collide depends on timing, so the race is run 40 times, each round
    // from a new stale lock.
    for (int rodada = 0; rodada < 40; ++rodada) {
        escrever_arquivo(arquivo, "{\"pid\":" + morto + ",\"at\":1,\"by\":\"painel\"}");
        std::atomic<int> prontos{0};
        std::atomic<int> vencedores{0};
        // Keeps the winner's lock alive after its thread ends. Were it released inside the thread,
        // a slower taker could rightly take the free lock and the round would count two winners.
        std::vector<std::optional<TravaPasta>> travas(6);
        std::vector<std::thread> fios;
        for (std::size_t i = 0; i < travas.size(); ++i) {
            // i is captured by value because the loop goes on changing it. Each thread writes only
            // to its own element, so the vector needs no mutex.
            fios.emplace_back([&, i] {
                ++prontos;
                // Holds each thread until all six have started, so that they reach the stale lock
                // as close together as possible.
                while (prontos.load() < static_cast<int>(travas.size())) {
                }
                auto t = travar_pasta_da_extensao("com.vantorell.a");
                if (t) {
                    ++vencedores;
                    travas[i].emplace(std::move(*t));
                }
            });
        }
        // All threads are joined before the ASSERT below, which may leave the test: destroying a
        // joinable thread ends the program.
        for (auto& f : fios) {
            f.join();
        }
        ASSERT_EQ(vencedores.load(), 1) << "rodada " << rodada;
        EXPECT_TRUE(fs::exists(arquivo));
        // Destroys the handles, and with them the winner's lock; the folder must then be empty,
        // hidden names included.
        travas.clear();
        EXPECT_FALSE(fs::exists(arquivo));
        EXPECT_TRUE(nomes_em(pasta_de(home)).empty()) << "rodada " << rodada;
    }
}

// A panel that takes the stale lock over between our look at it and our rename aside puts a
// fresh lock (a new file) in its place: the file renamed aside is then not the one looked at,
// and it is put back, never deleted.
std::string trava_do_painel;

// Passed as a plain function pointer, which can't capture anything, so the text comes from the
// global above. Writing under another name and renaming puts a different file at the path in one
// step, never a half-written one.
void painel_toma_a_trava(const fs::path& arquivo) {
    const fs::path escrita = arquivo.parent_path() / "painel-escrevendo";
    escrever_arquivo(escrita, trava_do_painel);
    fs::rename(escrita, arquivo);
}

TEST(Trava, TravaNovaDeUmPainelNaJanelaEntreOlharERenomearVolta) {
    HomeTemporario home;
    // The fresh lock must name a process that is alive, or it could rightly be taken over as well.
    Processo painel({"/bin/sleep", "60"});
    trava_do_painel = "{\"pid\":" + std::to_string(painel.pid()) +
                      ",\"at\":" + std::to_string(RelogioDoSistema().agora_em_ms()) +
                      ",\"by\":\"painel\"}";
    const fs::path arquivo = pasta_de(home) / "com.vantorell.a.lock";
    escrever_arquivo(arquivo,
                     "{\"pid\":" + std::to_string(pid_morto()) + ",\"at\":1,\"by\":\"painel\"}");
    // The lock found first names a dead process and could be taken; the callback replaces it
    // before the rename. The call must then refuse and leave the panel's text in place.
    auto trava =
        travar_pasta_da_extensao("com.vantorell.a", RelogioDoSistema(), &painel_toma_a_trava);
    ASSERT_FALSE(trava);
    EXPECT_EQ(trava.error(), dono_vivo);
    EXPECT_EQ(ler_arquivo(arquivo), trava_do_painel);
    EXPECT_EQ(nomes_em(pasta_de(home)), std::vector<std::string>{"com.vantorell.a.lock"});
}

TEST(Trava, DonoEmTextoEDeVolta) {
    EXPECT_EQ(texto_do_dono({42, -5, "app"}), "{\"pid\":42,\"at\":-5,\"by\":\"app\"}");
    // A byte order mark, spaces around the object, another member order and an empty "by" are all
    // accepted.
    EXPECT_EQ(dono_do_texto("\xEF\xBB\xBF {\"at\":7,\"by\":\"\",\"pid\":3} "),
              (DonoTrava{3, 7, ""}));
    EXPECT_FALSE(dono_do_texto("{\"pid\":3,\"at\":7}"));
    // One more than the largest int64, so the number must be rejected and not wrapped or rounded.
    EXPECT_FALSE(dono_do_texto("{\"pid\":3,\"at\":9223372036854775808,\"by\":\"\"}"));
}

TEST(Trava, ProcessoExiste) {
    EXPECT_TRUE(processo_existe(::getpid()));
    EXPECT_TRUE(processo_existe(1)); // init: exists even where it may not be signalled
    EXPECT_FALSE(processo_existe(pid_morto()));
    // Zero and negative values don't name one process: kill takes them as process groups or as
    // every process it may signal. 2147483648 is one past the 32-bit range and would turn negative
    // if narrowed.
    for (std::int64_t ruim :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-2147483648LL},
          std::int64_t{2147483648LL}, std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_FALSE(processo_existe(ruim)) << ruim;
    }
}

} // namespace
} // namespace vantorell
