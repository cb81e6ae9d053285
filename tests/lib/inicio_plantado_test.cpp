// The start as the product runs it, against state files that another local user or a damaged
// disk left behind: links, FIFOs, devices, folders, giant files, a held lock, and the shared
// temporary folder planted by another user id. Each start runs in a child with a time limit.

#include "api/sessao.hpp"
#include "api/texto_sessao.hpp"
#include "apoio/casca_gravadora.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/processo_filho.hpp"
#include "efeitos/entrada.hpp"
#include "lib/app.hpp"
#include "lib/inicio_presenca.hpp"
#include "painel/fila.hpp"
#include "plataforma/cofre_memoria.hpp"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorell {
namespace {

using teste::escrever_arquivo;
using teste::ler_arquivo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kAgoraMs = 1'750'000'000'000; // 2025-06-15
// Opening a FIFO or reading an endless device can block for good. The limit turns such a hang into
// a failed check instead of a stuck test run.
constexpr auto kPrazo = 20s;
constexpr uid_t kOutroUsuario = 65534;
// The slug in this link is `novo`; it is the entry the tests look for in the queue.
const std::string kLink = "vantorell://atualizar/novo";

// The `.test` domain is reserved, so no real site answers, and the short limits keep a network
// attempt well inside `kPrazo`.
Configuracao configuracao_sem_site() {
    Configuracao c;
    c.endereco_do_site = "https://site.test";
    c.limite_conexao = 1s;
    c.limite_pedido = 2s;
    return c;
}

// Builds session text with cookies `c0`, `c1` and so on for the configured host. `value()` throws
// if the text cannot be written.
std::string sessao_com(std::size_t cookies) {
    std::vector<CookieGuardado> lista;
    for (std::size_t i = 0; i < cookies; ++i) {
        lista.push_back(CookieGuardado{"c" + std::to_string(i), "v", "/", true, "site.test", true,
                                       true, true, std::nullopt});
    }
    return escrever_texto_sessao(lista).value();
}

// The entry routine with the desktop application stopping short of the shell's loop: the
// session load, the clients, the setup hook (presence file), then the window's own reads
// (`estado_fila`, the close hook). What it saw, as one line.
std::string iniciar(const std::vector<std::string>& argumentos, const std::string& sessao) {
    // Stays in the report if the arguments do not lead to `executar_app`, so a wrong mode shows up
    // as a mismatch.
    std::string relato = "sem-app";
    ModosDeEntrada modos;
    modos.instalar_efeitos = modo_indisponivel;
    modos.remover_efeito = modo_indisponivel;
    modos.retirar_comum = modo_indisponivel;
    modos.executar_app = [&] {
        auto cofre = std::make_unique<CofreMemoria>();
        cofre->colocar(montar_consulta_da_sessao(), sessao);
        // Taken before the store is moved into `entradas`. Moving the `unique_ptr` leaves the
        // object at its address, so the reference can still report the reads later, as long as the
        // app lives.
        const CofreMemoria& visto = *cofre;
        EntradasApp entradas;
        entradas.cofre = std::move(cofre);
        // A fixed clock keeps the result independent of the day the test runs.
        entradas.agora_em_ms = kAgoraMs;
        auto app = montar_app(configuracao_sem_site(), std::move(entradas));
        teste::CascaGravadora casca;
        GanchosCasca ganchos = ganchos_do_app(*app);
        ganchos.preparar(casca);
        auto resposta = std::make_shared<teste::RespostaGravadora>();
        std::string fila = "?";
        // `estado_fila` has to answer before the dispatcher returns, as nothing waits here. With
        // no answer, or more than one, the `?` stays and the comparison fails.
        if (ganchos.despachar(
                teste::chamada_gravada("estado_fila", nlohmann::json::object(), resposta)) &&
            resposta->respostas().size() == 1) {
            fila = resposta->respostas()[0].json;
        }
        // `fechar=sim` means the window may close, `cofre` is how often the secret store was read
        // and `jarra` is how many cookies ended up in the jar. A session that was found but not
        // accepted thus reads `cofre=1 jarra=0`.
        relato = fila + " fechar=" + (ganchos.ao_pedir_fechamento(casca) ? "sim" : "nao") +
                 " cofre=" + std::to_string(visto.leituras()) +
                 " jarra=" + std::to_string(procurar_estado(app->estados).cookies->listar().size());
        (void)app.release(); // as in the product: never torn down, the process just ends
    };
    const int status = despachar_modo(argumentos, modos);
    return relato + " status=" + std::to_string(status);
}

std::vector<std::string> argumentos(bool com_link) {
    std::vector<std::string> a{"/opt/vantorell/vantorell-app"};
    if (com_link) {
        a.push_back(kLink);
    }
    return a;
}

// Every entry under `pasta` with its kind and, for files, its content (giant files by size).
std::map<std::string, std::string> retrato(const fs::path& pasta) {
    std::map<std::string, std::string> r;
    // Errors end the walk instead of throwing: a folder that is missing gives an empty map.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(pasta, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto nome = it->path().lexically_relative(pasta).string();
        // Looks at the entry itself and not at what a link leads to, so a link to `/dev/zero` is
        // recorded by its target and not read.
        const auto st = it->symlink_status();
        if (fs::is_symlink(st)) {
            r[nome] = "link:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(st)) {
            // Above 4096 bytes the size stands in for the content; otherwise the 4 GB file would
            // be loaded into memory.
            const auto tamanho = fs::file_size(it->path());
            r[nome] = tamanho > 4096 ? "arquivo de " + std::to_string(tamanho)
                                     : "arquivo:" + ler_arquivo(it->path()).value_or("?");
        } else if (fs::is_directory(st)) {
            r[nome] = "pasta";
        } else {
            // A FIFO ends up here and is not opened, which could block the test itself.
            r[nome] = "outro";
        }
    }
    return r;
}

// One way of occupying a state file's name. `onde` is the path to occupy; `fora` is a folder
// outside the app's own, where `alvo` already exists and `novo` does not.
struct Plantio {
    const char* nome;
    std::function<void(const fs::path& onde, const fs::path& fora)> plantar;
};

const std::vector<Plantio>& plantios() {
    static const std::vector<Plantio> lista = {
        {"link para arquivo de fora",
         [](const fs::path& p, const fs::path& fora) {
             // A write that follows this link changes the content `intocado`, which the later
             // snapshot of `fora` would show.
             fs::create_symlink(fora / "alvo", p);
         }},
        {"link para nome de fora",
         [](const fs::path& p, const fs::path& fora) {
             // The target does not exist, so a create that follows the link would leave a new file
             // in `fora`.
             fs::create_symlink(fora / "novo", p);
         }},
        {"link para /dev/zero",
         [](const fs::path& p, const fs::path&) {
             // Reading this to the end would not finish.
             fs::create_symlink("/dev/zero", p);
         }},
        {"FIFO",
         [](const fs::path& p, const fs::path&) {
             ::mkfifo(p.c_str(), 0600);
         }},
        {"pasta",
         [](const fs::path& p, const fs::path&) {
             // The file inside makes the folder non-empty, so a plain remove does not clear the
             // name.
             escrever_arquivo(p / "dentro", "fica");
         }},
        {"esparso de 4 GB",
         [](const fs::path& p, const fs::path&) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
             if (fd >= 0) {
                 // Shifting an `off_t` gives 4,294,967,296 bytes, which a 32-bit `int` could not
                 // hold. The file is sparse, so it takes up hardly any disk space.
                 const bool ok = ::ftruncate(fd, off_t{4} << 30) == 0;
                 ::close(fd);
                 // A failure leaves this lambda and not the test that called it.
                 ASSERT_TRUE(ok);
             }
         }},
    };
    return lista;
}

// Keys for the `caminhos` table; `Cenario` pairs each with the file name shown in a failure trace.
enum class Arquivo { fila, trava, presenca, sessao, conferir };

struct Cenario {
    Arquivo arquivo;
    const char* nome;
};

// Five files, six plantings, with and without a link: 60 starts, each with fresh folders so that
// nothing carries over from one round to the next.
TEST(InicioPlantado, CadaArquivoDeEstadoComCadaEntradaPlantada) {
    const Cenario arquivos[] = {{Arquivo::fila, "fila.json"},
                                {Arquivo::trava, "fila.json.lock"},
                                {Arquivo::presenca, "presenca.json"},
                                {Arquivo::sessao, "sessao.bin"},
                                {Arquivo::conferir, "conferir.json"}};
    const std::string sessao = sessao_com(1);
    for (const Cenario& arquivo : arquivos) {
        for (const Plantio& plantio : plantios()) {
            for (const bool com_link : {false, true}) {
                SCOPED_TRACE(std::string(arquivo.nome) + ", " + plantio.nome +
                             (com_link ? ", com link" : ", sem link"));
                teste::HomeTemporario home;
                teste::PastaTemporaria fora;
                escrever_arquivo(fora.caminho() / "alvo", "intocado");
                const fs::path app = home.caminho() / "Library/Caches/Vantorell/App";
                const fs::path marcador = caminho_arquivo_sessao();
                fs::create_directories(app);
                fs::create_directories(marcador.parent_path());
                const std::map<Arquivo, fs::path> caminhos = {
                    {Arquivo::fila, app / "fila.json"},
                    {Arquivo::trava, app / "fila.json.lock"},
                    {Arquivo::presenca, app / "presenca.json"},
                    {Arquivo::sessao, marcador},
                    {Arquivo::conferir, app / "conferir.json"}};
                // What a user already had, wherever nothing was planted.
                if (arquivo.arquivo != Arquivo::fila) {
                    escrever_arquivo(caminhos.at(Arquivo::fila), R"(["antigo"])");
                }
                if (arquivo.arquivo != Arquivo::sessao) {
                    // The secret store is consulted when this marker is readable; without it the
                    // expected report says `cofre=0`, although the store holds a session.
                    escrever_arquivo(marcador, kConteudoMarcadorSessao);
                }
                plantio.plantar(caminhos.at(arquivo.arquivo), fora.caminho());
                // Taken after planting and before the start, so the comparison at the end shows
                // what the start itself changed.
                const auto antes_do_plantado = retrato(caminhos.at(arquivo.arquivo).parent_path());

                const auto r = teste::em_processo_filho(
                    [&] { return iniciar(argumentos(com_link), sessao); }, kPrazo);
                ASSERT_TRUE(r.no_prazo) << "the start did not end";
                ASSERT_EQ(r.status, 0);

                // The queue: kept where it was readable, the link's slug added.
                std::string fila;
                const bool fila_plantada = arquivo.arquivo == Arquivo::fila;
                if (!fila_plantada) {
                    // This also holds when the lock file is what was planted: the slug is still
                    // added. A lock really held by another process gives a different result,
                    // tested further down.
                    fila = com_link ? R"(["antigo","novo"])" : R"(["antigo"])";
                } else {
                    // A planted folder cannot be replaced; anything else is replaced whole.
                    const bool substituida = com_link && std::string(plantio.nome) != "pasta";
                    // An unreadable queue counts as empty. Adding `novo` then writes `["novo"]`
                    // over the planted entry; without a link nothing is added and the report shows
                    // `[]`.
                    fila = substituida ? R"(["novo"])" : "[]";
                }
                const bool sessao_plantada = arquivo.arquivo == Arquivo::sessao;
                // With a planted `conferir.json` and a link, for example, the line is
                // `{"fila":["antigo","novo"],"hostsAbertos":[]} fechar=nao cofre=1 jarra=1
                // status=0`. A planted session marker gives 0 for both counts, since the store is
                // then not asked at all.
                EXPECT_EQ(r.relato,
                          R"({"fila":)" + fila + R"(,"hostsAbertos":[]})" +
                              (fila == "[]" ? " fechar=sim" : " fechar=nao") +
                              (sessao_plantada ? " cofre=0 jarra=0" : " cofre=1 jarra=1") +
                              " status=0");
                if (fila != "[]") {
                    EXPECT_EQ(ler_arquivo(caminhos.at(Arquivo::fila)), fila);
                    // The name must now hold a file of its own: writing through a planted link
                    // would give the right content in the wrong place.
                    EXPECT_FALSE(fs::is_symlink(caminhos.at(Arquivo::fila)));
                }
                // Nothing outside the folders was written, created or removed.
                EXPECT_EQ(retrato(fora.caminho()),
                          (std::map<std::string, std::string>{{"alvo", "arquivo:intocado"}}));
                // The presence file is written unless a folder holds its place.
                const bool presenca_impossivel =
                    arquivo.arquivo == Arquivo::presenca && std::string(plantio.nome) == "pasta";
                if (!presenca_impossivel) {
                    // `symlink_status` does not follow links, so a planted link left in place
                    // fails here even if it leads to a regular file.
                    EXPECT_TRUE(
                        fs::is_regular_file(fs::symlink_status(caminhos.at(Arquivo::presenca))));
                    EXPECT_NE(ler_arquivo(caminhos.at(Arquivo::presenca))->find("\"protocol\":1"),
                              std::string::npos);
                }
                // Only the queue, the presence file and the lock may have changed.
                auto depois = retrato(caminhos.at(arquivo.arquivo).parent_path());
                auto antes = antes_do_plantado;
                // Only these exact names are dropped. An entry such as `fila.json/dentro` stays in
                // both maps, so the content of a planted folder must survive, as must whatever was
                // planted as `conferir.json` or as the session marker.
                for (const char* mutavel : {"fila.json", "presenca.json", "fila.json.lock"}) {
                    antes.erase(mutavel);
                    depois.erase(mutavel);
                }
                EXPECT_EQ(depois, antes);
            }
        }
    }
}

TEST(InicioPlantado, TravaTomadaPorOutroProcessoNaoPrendeOInicio) {
    for (const bool com_link : {false, true}) {
        SCOPED_TRACE(com_link ? "com link" : "sem link");
        teste::HomeTemporario home;
        const fs::path app = home.caminho() / "Library/Caches/Vantorell/App";
        escrever_arquivo(app / "fila.json", R"(["antigo"])");
        teste::TravaDeOutroProcesso outro((app / "fila.json.lock").string());
        // Without the lock really held, the rest would pass or fail for the wrong reason.
        ASSERT_TRUE(outro.tomada());
        const auto inicio = std::chrono::steady_clock::now();
        const auto r = teste::em_processo_filho(
            [&] { return iniciar(argumentos(com_link), sessao_com(0)); }, kPrazo);
        ASSERT_TRUE(r.no_prazo);
        // The start may wait for the lock up to its own limit and then has to go on; the 5 s on
        // top cover the rest of the start.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, kEsperaPelaTrava + 5s);
        // The same line is expected with and without the link: while the lock is held elsewhere,
        // `novo` is not added and the old queue is still read. No session marker was written,
        // hence `cofre=0`.
        EXPECT_EQ(r.relato,
                  R"({"fila":["antigo"],"hostsAbertos":[]} fechar=nao cofre=0 jarra=0 status=0)");
        EXPECT_EQ(ler_arquivo(app / "fila.json"), R"(["antigo"])");
    }
}

TEST(InicioPlantado, SessaoEnormeNaoAtrasaOInicio) {
    teste::HomeTemporario home;
    escrever_arquivo(caminho_arquivo_sessao(), kConteudoMarcadorSessao);
    const auto inicio = std::chrono::steady_clock::now();
    // The session text is built inside the child, so making 20,000 cookies counts towards the
    // measured time too.
    const auto r = teste::em_processo_filho(
        [&] { return iniciar(argumentos(false), sessao_com(20'000)); }, kPrazo);
    ASSERT_TRUE(r.no_prazo);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
    // The store is read once, yet the jar stays empty: a session this large is dropped as a whole,
    // not cut down to a part that fits.
    EXPECT_EQ(r.relato, R"({"fila":[],"hostsAbertos":[]} fechar=sim cofre=1 jarra=0 status=0)");
}

// In a private mount table with its own empty /tmp, another user id plants the shared app
// folder; then the start runs with HOME unset. What the start left, as lines.
std::string inicio_sem_home_contra(const std::function<void()>& plantar_como_outro) {
    // The order matters: first a mount table of its own, then private propagation for all mounts,
    // and only then the new `/tmp`, so that it does not spread to the rest of the system. A
    // failure at any step is reported as a reason to skip.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        return "sem-namespace";
    }
    // Mode 0755 lets the other user reach `alvo` but not create files beside it, so a new name in
    // this folder would come from the start.
    fs::create_directories("/tmp/raiz");
    ::chmod("/tmp/raiz", 0755);
    escrever_arquivo("/tmp/raiz/alvo", "intocado");
    ::chmod("/tmp/raiz/alvo", 0666); // writable by anyone: only the link may steer to it
    // A separate process gives up root for the planting, while the parent keeps it for the start.
    const pid_t outro = ::fork();
    if (outro == 0) {
        // The group goes first: after `setuid` the process no longer has the right to change it.
        if (::setgid(kOutroUsuario) != 0 || ::setuid(kOutroUsuario) != 0) {
            ::_exit(3);
        }
        ::umask(0);
        // Runs with the umask cleared, so modes such as 0777 are applied as written.
        plantar_como_outro();
        ::_exit(0);
    }
    int estado = 0;
    if (outro < 0 || ::waitpid(outro, &estado, 0) != outro || !WIFEXITED(estado) ||
        WEXITSTATUS(estado) != 0) {
        // This text matches no expected report, so a failed planting fails the test instead of
        // passing as a quiet start.
        return "plantio falhou";
    }
    const auto plantado = retrato("/tmp/Vantorell");
    ::unsetenv("HOME");
    // A link is passed although nothing can be stored: its slug must not show up in the reported
    // queue.
    const std::string relato = iniciar({"/opt/vantorell/vantorell-app", kLink}, sessao_com(1));
    std::string saida = relato + "\n";
    if (retrato("/tmp/Vantorell") != plantado) {
        saida += "a pasta plantada mudou\n";
    }
    const auto raiz = retrato("/tmp/raiz");
    // Catches both a changed `alvo` and a `criado` made by following the planted lock link.
    if (raiz != std::map<std::string, std::string>{{"alvo", "arquivo:intocado"}}) {
        saida += "fora da pasta mudou\n";
    }
    // Collects the names at the top of `/tmp`, so a folder or temporary file made elsewhere as a
    // fallback would be noticed.
    std::set<std::string> em_tmp;
    for (const auto& e : fs::directory_iterator("/tmp")) {
        em_tmp.insert(e.path().filename().string());
    }
    if (em_tmp != std::set<std::string>{"Vantorell", "raiz"}) {
        saida += "algo novo em /tmp\n";
    }
    return saida;
}

// In the planting child: any failure ends it, so the parent sees the planting failed.
void link_do_outro(const char* alvo, const std::string& nome) {
    if (::symlink(alvo, nome.c_str()) != 0) {
        ::_exit(4);
    }
}

void pasta_do_outro(const char* nome, mode_t modo) {
    if (::mkdir(nome, modo) != 0) {
        ::_exit(5);
    }
}

void plantar_pasta_aberta() {
    pasta_do_outro("/tmp/Vantorell", 0777);
    pasta_do_outro("/tmp/Vantorell/App", 0777);
    link_do_outro("/tmp/raiz/alvo", "/tmp/Vantorell/App/presenca.json");
    link_do_outro("/tmp/raiz/alvo", "/tmp/Vantorell/App/fila.json");
    // The target does not exist: opening the lock with creation and following the link would make
    // it.
    link_do_outro("/tmp/raiz/criado", "/tmp/Vantorell/App/fila.json.lock");
    // Stands where the session marker is looked for; an open that waits for a writer would hang
    // the start.
    if (::mkfifo("/tmp/Vantorell/App/sessao.bin", 0666) != 0) {
        ::_exit(6);
    }
    for (int pid = 2; pid < 400; ++pid) { // the names an earlier build would have used
        link_do_outro("/tmp/raiz/alvo",
                      ("/tmp/Vantorell/App/presenca.tmp-" + std::to_string(pid)).c_str());
    }
}

TEST(InicioPlantado, SemHomeContraPastaPlantadaPorOutroUsuario) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "being another user needs root";
    }
    const std::pair<const char*, std::function<void()>> plantios_de_outro[] = {
        {"pastas abertas com links e FIFO", plantar_pasta_aberta},
        {"pasta fechada do outro usuario",
         [] {
             // The start runs as root, which mode 0700 does not keep out, so it is not the
             // permission bits that leave this folder unchanged.
             pasta_do_outro("/tmp/Vantorell", 0700);
             pasta_do_outro("/tmp/Vantorell/App", 0700);
             link_do_outro("/tmp/raiz/alvo", "/tmp/Vantorell/App/presenca.json");
         }},
        {"link para uma pasta do outro usuario",
         [] {
             pasta_do_outro("/tmp/do-outro", 0777);
             link_do_outro("/tmp/do-outro", "/tmp/Vantorell");
         }},
    };
    for (const auto& [nome, plantar] : plantios_de_outro) {
        SCOPED_TRACE(nome);
        // The child also contains the side effects: the new mounts and the removed `HOME` end with
        // it and do not reach the test process.
        const auto r = teste::em_processo_filho(
            [&, plantar = plantar] {
                std::string s = inicio_sem_home_contra(plantar);
                return s;
            },
            kPrazo);
        ASSERT_TRUE(r.no_prazo) << "the start did not end";
        if (r.relato == "sem-namespace") {
            GTEST_SKIP() << "no private mount table here";
        }
        // Nothing kept, nothing read: an empty queue, no session, and the app still starts.
        if (std::string_view(nome) == "link para uma pasta do outro usuario") {
            // This planting adds one more name to /tmp, which the start did not make.
            EXPECT_EQ(r.relato,
                      "{\"fila\":[],\"hostsAbertos\":[]} fechar=sim cofre=0 jarra=0 status=0\n"
                      "algo novo em /tmp\n");
        } else {
            EXPECT_EQ(r.relato,
                      "{\"fila\":[],\"hostsAbertos\":[]} fechar=sim cofre=0 jarra=0 status=0\n");
        }
    }
}

// The counterpart to the planted folders: with nobody there first, the app makes its own folder
// under `/tmp` and uses it normally.
TEST(InicioPlantado, SemHomePastaPropriaGuardaComoDeCostume) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a private /tmp needs root";
    }
    const auto r = teste::em_processo_filho(
        [] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
                return std::string("sem-namespace");
            }
            ::unsetenv("HOME");
            std::string s = iniciar({"/opt/vantorell/vantorell-app", kLink}, sessao_com(1));
            // Zeroed first, so a folder that was not created reads as `modo=0`. `lstat` would show
            // the mode of a link itself, not that of its target.
            struct stat st {};
            ::lstat("/tmp/Vantorell/App", &st);
            s += " modo=" + std::to_string(st.st_mode & 0777);
            s += " fila=" + ler_arquivo("/tmp/Vantorell/App/fila.json").value_or("-");
            s += " presenca=" +
                 std::string(fs::exists("/tmp/Vantorell/App/presenca.json") ? "sim" : "nao");
            return s;
        },
        kPrazo);
    ASSERT_TRUE(r.no_prazo);
    if (r.relato == "sem-namespace") {
        GTEST_SKIP() << "no private mount table here";
    }
    // Mode 448 is octal 0700 (7 * 64): the folder is open to its owner alone. The stored slug
    // holds back the close, and `cofre=0` follows from there being no session marker in the new
    // `/tmp`.
    EXPECT_EQ(r.relato, R"({"fila":["novo"],"hostsAbertos":[]} fechar=nao cofre=0 jarra=0 status=0)"
                        " modo=448 fila=[\"novo\"] presenca=sim");
}

} // namespace
} // namespace vantorell
