// Another user who may write the folders on a root-run helper's way keeps exchanging one of
// them with a link to a folder of root's while the helper runs: afterwards nothing in that
// folder was created, moved, renamed or deleted (names, inodes, modes, times and contents
// compared). Prints the runs, the exchanges made and the writes outside.
#include "ajudante_teste.hpp"
#include "efeitos/nomes_efeito.hpp"
#include "local/pastas_cep.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <new>
#include <optional>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace teste;

constexpr uid_t kOutroUsuario = 65534;
const std::string kBundle = "com.vantorell.brilho";
// A leftover of a run that died: a pid that cannot be running.
const std::string kSobra = "." + kBundle + ".anterior-2000000000-0123456789abcdef";

using Retrato = std::map<std::string, std::string>;

// Every entry under the folder, the folder itself included, with what would show any change.
Retrato retratar(const fs::path& raiz) {
    Retrato r;
    const auto uma = [&](const fs::path& p, const std::string& nome) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            r[nome] = "?";
            return;
        }
        std::string v = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
                        std::to_string(st.st_uid) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_nlink);
        std::error_code e;
        if (S_ISLNK(st.st_mode)) {
            v += " -> " + fs::read_symlink(p, e).string();
        } else if (S_ISREG(st.st_mode)) {
            v += " " + ler_arquivo(p).value_or("?");
        }
        r[nome] = v;
    };
    uma(raiz, ".");
    std::error_code e;
    for (fs::recursive_directory_iterator it(raiz, e), fim; !e && it != fim; it.increment(e)) {
        uma(it->path(), it->path().lexically_relative(raiz).generic_string());
    }
    return r;
}

void copia_de_extensao(const fs::path& pasta, const std::string& versao) {
    escrever_arquivo(pasta / "CSXS/manifest.xml", "<ExtensionManifest ExtensionBundleId=\"" +
                                                      kBundle + "\" ExtensionBundleVersion=\"" +
                                                      versao + "\"/>");
    escrever_arquivo(pasta / "index.html", versao);
    escrever_arquivo(pasta / "sub/f", versao);
}

void bundle_de_efeito(const fs::path& pasta, const std::string& conteudo) {
    escrever_arquivo(pasta / "Contents/MacOS/Foo", conteudo);
    escrever_arquivo(pasta / "Contents/Info.plist", conteudo);
}

// Root's folder, shaped like every folder a link may stand in for, so a step that followed a
// link would find something of its own to move, replace or delete there.
void encher_sentinela(const fs::path& s) {
    escrever_arquivo(s / "guardado", "intocado");
    copia_de_extensao(s / kBundle, "9.9");
    copia_de_extensao(s / "extensions" / kBundle, "9.9");
    copia_de_extensao(s / "vantorell-anterior" / kBundle, "9.9");
    escrever_arquivo(s / kSobra / "f", "9.9");
    escrever_arquivo(s / "CSXS/manifest.xml", "<ExtensionManifest/>");
    escrever_arquivo(s / "f", "9.9");
    for (const char* b : {"Foo.plugin", "Foo.plugin.novo", "Foo.plugin.anterior",
                          "Brilho/Foo.plugin", "Vantorell/Brilho/Foo.plugin"}) {
        bundle_de_efeito(s / b, "9.9");
    }
    escrever_arquivo(s / "versao.txt", "9.9");
    escrever_arquivo(s / "Brilho/versao.txt", "9.9");
    escrever_arquivo(s / "MacOS/Foo", "9.9");
}

void dar_ao_outro(const fs::path& raiz) {
    ASSERT_EQ(::lchown(raiz.c_str(), kOutroUsuario, kOutroUsuario), 0) << raiz;
    if (fs::is_directory(fs::symlink_status(raiz))) {
        for (const auto& e : fs::recursive_directory_iterator(raiz)) {
            ASSERT_EQ(::lchown(e.path().c_str(), kOutroUsuario, kOutroUsuario), 0) << e.path();
        }
    }
}

// A child as the other user that runs `passo` (n = 0, 1, ...) as fast as it can until killed,
// counting in shared memory the changes each step answers it made. The parent goes on once
// one step made a change; with `exigir`, a step that makes none before that ends the child:
// this user cannot do it, so the fixture is wrong.
class OutroUsuario {
public:
    OutroUsuario(std::atomic<long>* trocas, const std::function<bool()>& preparar,
                 const std::function<long(long)>& passo, bool exigir) {
        int canal[2];
        if (::pipe(canal) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(canal[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOutroUsuario) != 0 ||
                ::setuid(kOutroUsuario) != 0 || !preparar()) {
                ::_exit(3);
            }
            bool avisado = false;
            for (long n = 0;; ++n) {
                const long feitas = passo(n);
                if (feitas > 0) {
                    trocas->fetch_add(feitas, std::memory_order_relaxed);
                    if (!avisado) {
                        (void)!::write(canal[1], "x", 1);
                        avisado = true;
                    }
                } else if (exigir && !avisado) {
                    ::_exit(4);
                }
            }
        }
        ::close(canal[1]);
        char c = 0;
        pronto_ = pid_ > 0 && ::read(canal[0], &c, 1) == 1;
        ::close(canal[0]);
    }
    ~OutroUsuario() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int estado = 0;
            ::waitpid(pid_, &estado, 0);
        }
    }
    OutroUsuario(const OutroUsuario&) = delete;
    OutroUsuario& operator=(const OutroUsuario&) = delete;
    [[nodiscard]] bool pronto() const { return pronto_; }

private:
    pid_t pid_ = -1;
    bool pronto_ = false;
};

// Exchanges `alvo` with a link to the sentinel (made beside it); or, with `plantar`, keeps
// planting a link to the sentinel and a folder of its own at that name, moving aside whatever
// root made there.
class Troca : public OutroUsuario {
public:
    Troca(const fs::path& alvo, const fs::path& sentinela, bool plantar, std::atomic<long>* trocas)
        : OutroUsuario(
              trocas,
              [=] {
                  return plantar ||
                         ::symlink(sentinela.c_str(), (alvo.parent_path() / ".troca").c_str()) == 0;
              },
              [=](long n) -> long {
                  const std::string de = alvo.string();
                  const std::string link = (alvo.parent_path() / ".troca").string();
                  if (!plantar) {
                      return ::renameat2(AT_FDCWD, de.c_str(), AT_FDCWD, link.c_str(),
                                         RENAME_EXCHANGE) == 0
                                 ? 1
                                 : 0;
                  }
                  long feitas = 0;
                  if (::symlink(sentinela.c_str(), de.c_str()) == 0) {
                      ++feitas;
                      (void)::unlink(de.c_str());
                  } else if (errno == EEXIST) {
                      const std::string aparte = link + std::to_string(n);
                      feitas += ::rename(de.c_str(), aparte.c_str()) == 0 ? 1 : 0;
                  }
                  if (::mkdir(de.c_str(), 0777) == 0) {
                      ++feitas;
                      (void)::rmdir(de.c_str());
                  }
                  return feitas;
              },
              !plantar) {}
};

// One kind of helper run: how its folders are laid out, which folders the other user may
// exchange (relative to the system root), and the command line.
struct Modo {
    std::string nome;
    std::function<void(const CenarioAjudante&)> montar;
    std::vector<std::string> alvos;
    std::function<std::vector<std::string>(CenarioAjudante&)> argumentos;
    int execucoes_por_alvo;
    // What the undisturbed run leaves: the first file changed, "" when all is as it must be.
    std::function<std::string(const CenarioAjudante&)> feito;
};

const std::string kCep = "Library/Application Support/Adobe/CEP";
const std::string kEfeito = "Library/Application Support/Adobe/Common/Plug-ins/7.0/MediaCore/"
                            "Vantorell/Brilho";

void montar_retirada(const CenarioAjudante& c) {
    const fs::path cep = c.raiz / kCep;
    copia_de_extensao(cep / "extensions" / kBundle, "1.0");
    dar_ao_outro(cep.parent_path()); // "Adobe" and all below it
    // Root's guard from an earlier run: an older copy of the same name and a leftover, both
    // still the other user's folders (a rename keeps the owner).
    const fs::path guarda = cep / "vantorell-anterior";
    copia_de_extensao(guarda / kBundle, "0.9");
    escrever_arquivo(guarda / kSobra / "sub/f", "0.8");
    dar_ao_outro(guarda / kBundle);
    dar_ao_outro(guarda / kSobra);
    ASSERT_EQ(::lchown(guarda.c_str(), 0, 0), 0);
    // Closed to reading, as the guard must be, but passable: the other user still reaches the
    // folders of theirs inside it.
    ASSERT_EQ(::chmod(guarda.c_str(), 0711), 0);
}

void montar_retirada_sem_guarda(const CenarioAjudante& c) {
    copia_de_extensao(c.raiz / kCep / "extensions" / kBundle, "1.0");
    dar_ao_outro((c.raiz / kCep).parent_path());
}

void montar_efeito(const CenarioAjudante& c) {
    const fs::path efeito = c.raiz / kEfeito;
    bundle_de_efeito(efeito / "Foo.plugin", "velho");
    escrever_arquivo(efeito / "versao.txt", "0.1");
    bundle_de_efeito(efeito / "Foo.plugin.novo", "sobra"); // a staging bundle left behind
    dar_ao_outro(c.raiz / "Library/Application Support/Adobe/Common/Plug-ins/7.0");
}

std::string retirada_feita(const CenarioAjudante& c) {
    const fs::path cep = c.raiz / kCep;
    if (fs::exists(fs::symlink_status(cep / "extensions" / kBundle))) {
        return "extensions";
    }
    if (ler_arquivo(cep / "vantorell-anterior" / kBundle / "index.html") != "1.0") {
        return "vantorell-anterior";
    }
    return fs::exists(cep / "vantorell-anterior" / kSobra) ? kSobra : "";
}

std::vector<Modo> modos() {
    const std::vector<std::string> alvos_do_efeito = {
        "Library/Application Support/Adobe/Common/Plug-ins/7.0/MediaCore",
        "Library/Application Support/Adobe/Common/Plug-ins/7.0/MediaCore/Vantorell",
        kEfeito,
        kEfeito + "/Foo.plugin",
        kEfeito + "/Foo.plugin/Contents",
        kEfeito + "/Foo.plugin.novo",
    };
    return {
        {"retirar",
         montar_retirada,
         {kCep, kCep + "/extensions", kCep + "/extensions/" + kBundle, kCep + "/vantorell-anterior",
          kCep + "/vantorell-anterior/" + kSobra + "/sub",
          kCep + "/vantorell-anterior/" + kBundle + "/sub"},
         [](CenarioAjudante&) {
             return std::vector<std::string>{"--extensao-retirar-comum", kBundle};
         },
         30,
         retirada_feita},
        // No guard yet: the other user keeps planting a link or a folder of its own where
        // root makes it.
        {"retirar sem guarda",
         montar_retirada_sem_guarda,
         {"+" + kCep + "/vantorell-anterior"},
         [](CenarioAjudante&) {
             return std::vector<std::string>{"--extensao-retirar-comum", kBundle};
         },
         30,
         retirada_feita},
        {"instalar", montar_efeito, alvos_do_efeito,
         [](CenarioAjudante& c) {
             const auto p = c.pacote("p.zip", bundle_completo("Foo"));
             return std::vector<std::string>{"--efeito-instalar",
                                             p.string(),
                                             sha256_hex(*ler_arquivo(p)),
                                             "Brilho",
                                             "1.0",
                                             "Foo.aex"};
         },
         10,
         [](const CenarioAjudante& c) {
             const fs::path e = c.raiz / kEfeito;
             if (ler_arquivo(e / "Foo.plugin/Contents/MacOS/Foo") != "binario de Foo") {
                 return std::string("Foo.plugin");
             }
             if (fs::exists(e / "Foo.plugin.novo")) {
                 return std::string("Foo.plugin.novo");
             }
             return ler_arquivo(e / "versao.txt") == "1.0" ? "" : std::string("versao.txt");
         }},
        {"remover", montar_efeito, alvos_do_efeito,
         [](CenarioAjudante&) {
             return std::vector<std::string>{"--efeito-remover", "Brilho", "Foo.aex"};
         },
         10,
         [](const CenarioAjudante& c) {
             const fs::path e = c.raiz / kEfeito;
             return fs::exists(e / "Foo.plugin") || fs::exists(e / "versao.txt")
                        ? std::string("Foo.plugin")
                        : std::string();
         }},
    };
}

// The other user must reach the fixtures, and the test's own temporary folder may lie below a
// folder only root can pass (a build tree in root's home). A private mount table with an empty
// tmpfs gives every fixture a reachable place that nothing else on the machine sees. It goes
// over a folder that holds neither this program nor its helper (the build tree may itself
// lie in /tmp).
bool temporaria_ao_alcance_de_outros() {
    std::error_code e;
    const std::string programa = fs::read_symlink("/proc/self/exe", e).string();
    const std::string aqui = fs::current_path(e).string();
    const auto esconderia = [&](const std::string& pasta) {
        return programa.starts_with(pasta + "/") || aqui == pasta || aqui.starts_with(pasta + "/");
    };
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    for (const char* pasta : {"/tmp", "/var/tmp", "/mnt", "/srv"}) {
        if (!esconderia(pasta) && fs::is_directory(pasta, e) &&
            ::mount("tmpfs", pasta, "tmpfs", 0, "mode=1777") == 0) {
            return ::setenv("TMPDIR", pasta, 1) == 0;
        }
    }
    return false;
}

// Why these races cannot run here, if they cannot.
std::optional<std::string> motivo_para_nao_correr() {
    if (::geteuid() != 0) {
        return "running the helper as root against another user id needs root";
    }
    if (!temporaria_ao_alcance_de_outros()) {
        return "no private mount namespace for a temporary folder another user can reach";
    }
    return std::nullopt;
}

// A counter the other user's child adds to, in memory shared with it.
struct ContagemPartilhada {
    std::atomic<long>* trocas = nullptr;
    ContagemPartilhada() {
        void* m = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            trocas = new (m) std::atomic<long>(0);
        }
    }
    ~ContagemPartilhada() {
        if (trocas != nullptr) {
            ::munmap(trocas, sizeof(std::atomic<long>));
        }
    }
    ContagemPartilhada(const ContagemPartilhada&) = delete;
    ContagemPartilhada& operator=(const ContagemPartilhada&) = delete;
};

TEST(CorridaDoAjudante, OutroUsuarioTrocaPastasDoCaminhoPorLinks) {
    if (const auto motivo = motivo_para_nao_correr()) {
        GTEST_SKIP() << *motivo;
    }
    const ContagemPartilhada contagem;
    ASSERT_NE(contagem.trocas, nullptr);
    std::atomic<long>* const trocas = contagem.trocas;

    std::size_t execucoes_total = 0;
    std::size_t escritas_total = 0;
    for (const Modo& modo : modos()) {
        // Undisturbed, the run does its whole job in this layout.
        {
            CenarioAjudante c;
            fs::permissions(c.temp.caminho(), fs::perms(0755));
            modo.montar(c);
            const auto s = c.rodar(modo.argumentos(c));
            EXPECT_EQ(s.status, 0) << modo.nome;
            EXPECT_EQ(modo.feito(c), "") << modo.nome;
        }
        std::size_t execucoes = 0;
        std::size_t escritas = 0;
        trocas->store(0);
        for (const std::string& alvo : modo.alvos) {
            for (int i = 0; i < modo.execucoes_por_alvo; ++i) {
                CenarioAjudante c;
                // The other user must reach the folders; the sentinel stays root's alone.
                fs::permissions(c.temp.caminho(), fs::perms(0755));
                fs::remove_all(c.sentinela);
                encher_sentinela(c.sentinela);
                modo.montar(c);
                const auto argumentos = modo.argumentos(c);
                const Retrato antes = retratar(c.sentinela);
                SaidaAjudante s;
                {
                    const bool plantar = alvo.starts_with('+');
                    const Troca troca(c.raiz / alvo.substr(plantar ? 1 : 0), c.sentinela, plantar,
                                      trocas);
                    ASSERT_TRUE(troca.pronto()) << modo.nome << ": " << alvo;
                    s = c.rodar(argumentos);
                }
                ++execucoes;
                const std::size_t fora = entradas_mudadas(antes, retratar(c.sentinela));
                escritas += fora;
                EXPECT_EQ(fora, 0u) << modo.nome << ": " << alvo;
                EXPECT_TRUE(s.status.has_value()) << modo.nome << ": " << alvo;
            }
        }
        std::printf("corrida %s execucoes=%zu trocas=%ld escritas_fora=%zu\n", modo.nome.c_str(),
                    execucoes, trocas->load(), escritas);
        execucoes_total += execucoes;
        escritas_total += escritas;
    }
    std::printf("corrida total execucoes=%zu escritas_fora=%zu\n", execucoes_total, escritas_total);
    EXPECT_EQ(escritas_total, 0u);
}

// Exchanges the names `a` and `b`, two entries of a folder the other user may write.
class TrocaDeNomes : public OutroUsuario {
public:
    TrocaDeNomes(const fs::path& a, const fs::path& b, std::atomic<long>* trocas)
        : OutroUsuario(
              trocas, [] { return true; },
              [=](long) -> long {
                  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0
                             ? 1
                             : 0;
              },
              true) {}
};

// The name of the entry of `pasta` that is the inode `ino`, "" when none is.
std::string nome_do_inode(const fs::path& pasta, ino_t ino) {
    std::error_code e;
    for (fs::directory_iterator it(pasta, e), fim; !e && it != fim; it.increment(e)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && st.st_ino == ino) {
            return it->path().filename().string();
        }
    }
    return "";
}

// The other user owns the all-users extensions folder, where a copy of the maker's bundle of
// theirs and another maker's extension of root's lie, and keeps exchanging their names while
// root withdraws the copy: the other maker's folder never reaches root's guard and is never
// deleted (by this run nor by the next), and the older guarded copy goes only for theirs.
TEST(CorridaDoAjudante, OutroUsuarioTrocaACopiaPorOutraExtensao) {
    if (const auto motivo = motivo_para_nao_correr()) {
        GTEST_SKIP() << *motivo;
    }
    const ContagemPartilhada contagem;
    ASSERT_NE(contagem.trocas, nullptr);
    std::atomic<long>* const trocas = contagem.trocas;
    const std::vector<std::string> retirar = {"--extensao-retirar-comum", kBundle};
    constexpr int kExecucoes = 200;
    int erradas = 0;
    int guardadas = 0;
    int sem_copia_vista = 0;
    for (int i = 0; i < kExecucoes; ++i) {
        CenarioAjudante c;
        fs::permissions(c.temp.caminho(), fs::perms(0755));
        const fs::path cep = c.raiz / kCep;
        const fs::path extensoes = cep / "extensions";
        const fs::path guarda = cep / "vantorell-anterior";
        copia_de_extensao(extensoes / kBundle, "1.0");
        dar_ao_outro(extensoes);
        const fs::path dela = extensoes / "com.outro.coisa";
        escrever_arquivo(dela / "CSXS/manifest.xml",
                         "<ExtensionManifest ExtensionBundleId=\"com.outro.coisa\"/>");
        escrever_arquivo(dela / "index.html", "de outro fabricante");
        // Root's guard, with an older copy under the name the other maker's folder may take.
        copia_de_extensao(guarda / kBundle, "0.9");
        ASSERT_EQ(::chmod(guarda.c_str(), 0700), 0);
        struct stat st_dela {};
        struct stat st_nossa {};
        ASSERT_EQ(::lstat(dela.c_str(), &st_dela), 0);
        ASSERT_EQ(::lstat((extensoes / kBundle).c_str(), &st_nossa), 0);
        const Retrato conteudo_dela = retratar(dela);
        SaidaAjudante s;
        {
            const TrocaDeNomes troca(extensoes / kBundle, dela, trocas);
            ASSERT_TRUE(troca.pronto());
            s = c.rodar(retirar);
        }
        std::vector<std::string> erros;
        const std::string onde_dela = nome_do_inode(extensoes, st_dela.st_ino);
        if (!nome_do_inode(guarda, st_dela.st_ino).empty()) {
            erros.push_back("the other maker's folder is in the guard");
        } else if (onde_dela.empty()) {
            erros.push_back("the other maker's folder is gone");
        } else if (retratar(extensoes / onde_dela) != conteudo_dela) {
            erros.push_back("the other maker's folder changed");
        }
        const bool nossa_guardada = !nome_do_inode(guarda, st_nossa.st_ino).empty();
        if (s.status != 0 && s.status != 13) {
            erros.push_back("status " + std::to_string(s.status.value_or(-1)));
        }
        // The older guarded copy goes only for the copy read, put in its place.
        struct stat st_velha {};
        if (::lstat((guarda / kBundle).c_str(), &st_velha) != 0 ||
            (st_velha.st_ino != st_nossa.st_ino &&
             ler_arquivo(guarda / kBundle / "index.html") != "0.9")) {
            erros.push_back("the older guarded copy is lost");
        }
        // A list read while the names keep changing may see the copy under both names, or
        // under neither: then the run moves nothing, or fails on the name it read twice.
        guardadas += nossa_guardada ? 1 : 0;
        sem_copia_vista += s.status == 0 && !nossa_guardada ? 1 : 0;
        // The next run, undisturbed, never deletes the other maker's folder either.
        (void)c.rodar(retirar);
        if (nome_do_inode(extensoes, st_dela.st_ino).empty()) {
            erros.push_back("the next run took the other maker's folder away");
        }
        for (const std::string& e : erros) {
            ADD_FAILURE() << "run " << i << ": " << e;
        }
        erradas += erros.empty() ? 0 : 1;
    }
    std::printf("corrida troca de nomes execucoes=%d trocas=%ld guardadas=%d sem_copia_vista=%d "
                "erradas=%d\n",
                kExecucoes, trocas->load(), guardadas, sem_copia_vista, erradas);
    EXPECT_EQ(erradas, 0);
}

} // namespace
} // namespace vantorell
