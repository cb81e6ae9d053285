/*
 * Turns folder trees into comparable maps, builds and reads small extension copies, runs child
 * processes and scripts failures of file steps. `arvore` describes the entries it walks through
 * `descrever`, so equal maps mean equal names, types, file modes, contents and link targets, with
 * long content compared by size and hash. `conferir_copia_em_movimento` judges an interrupted move
 * by comparing such maps with the expected ones. `FalhasRoteirizadas` keeps its rules in the order
 * `em` added them, and `falha` counts their matches, so the counts carry over from one operation
 * to the next on the same object.
 */
#include "apoio_pastas.hpp"

#include "apoio/home_temporario.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace vantorell::teste {
namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link is described by its own target text and what it points to stays out of the
// snapshot. "!" marks an entry that could not be examined. A folder's mode is not recorded.
std::string descrever(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        return "!";
    }
    if (S_ISDIR(st.st_mode)) {
        return "d";
    }
    if (S_ISLNK(st.st_mode)) {
        return "l " + fs::read_symlink(p).string();
    }
    if (S_ISREG(st.st_mode)) {
        char modo[8];
        // The mask drops the type bits and keeps the permission, setuid, setgid and sticky bits:
        // 0100755 becomes "0755".
        std::snprintf(modo, sizeof modo, "%04o", st.st_mode & 07777);
        std::string conteudo = ler_arquivo(p).value_or("<unreadable>");
        if (conteudo.size() > 64) {
            // Long content as its size and a digest, so a failure message stays readable.
            conteudo = std::to_string(conteudo.size()) + " bytes #" +
                       std::to_string(std::hash<std::string>{}(conteudo));
        }
        return std::string("f ") + modo + " " + conteudo;
    }
    return "?";
}

} // namespace

Arvore arvore(const fs::path& raiz) {
    Arvore a;
    struct stat st {};
    if (::lstat(raiz.c_str(), &st) != 0) {
        return a;
    }
    // A root that is a file or a link gives this single entry; returning before the walk keeps a
    // link to a folder from being entered.
    a[""] = descrever(raiz);
    if (!S_ISDIR(st.st_mode)) {
        return a;
    }
    // The iterator does not follow links to folders by default, so a link inside the tree cannot
    // lead the walk outside it.
    for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator();
         ++it) {
        a[it->path().lexically_relative(raiz).string()] = descrever(it->path());
    }
    return a;
}

void criar_copia(const fs::path& pasta, const std::string& versao, const std::string& bundle) {
    const std::string id = bundle.empty() ? pasta.filename().string() : bundle;
    escrever_arquivo(pasta / "CSXS" / "manifest.xml", "<ExtensionManifest ExtensionBundleId=\"" +
                                                          id + "\" ExtensionBundleVersion=\"" +
                                                          versao + "\"/>");
    escrever_arquivo(pasta / "js" / "main.js", "// " + versao);
    // The target is relative, so the link still resolves after the copy moves and its entry in a
    // snapshot is the same at either place.
    fs::create_symlink("main.js", pasta / "js" / "atalho.js");
}

std::string versao_da_copia(const fs::path& pasta) {
    const auto m = ler_arquivo(pasta / "CSXS" / "manifest.xml");
    const std::string marca = "ExtensionBundleVersion=\"";
    if (!m || m->find(marca) == std::string::npos) {
        return "";
    }
    const auto i = m->find(marca) + marca.size();
    return m->substr(i, m->find('"', i) - i);
}

void conferir_copia_em_movimento(const CopiaEmMovimento& c, std::vector<std::string>& problemas) {
    const Arvore no_lugar = arvore(c.lugar);
    const Arvore na_vaga = arvore(c.vaga);
    // An empty map means nothing stands there, which is allowed; a partial tree is not.
    if (!no_lugar.empty() && no_lugar != *c.copia) {
        problemas.push_back(std::string("copy ") + c.nome + " is half moved");
    }
    if (!na_vaga.empty() && na_vaga != *c.copia && (!c.anterior || na_vaga != *c.anterior)) {
        problemas.push_back(std::string("the slot of ") + c.nome + " holds no whole copy");
    }
    // Being whole at both places passes; being whole at neither is a loss, even if both are
    // absent.
    if (no_lugar != *c.copia && na_vaga != *c.copia) {
        problemas.push_back(std::string("copy ") + c.nome + " is lost");
    }
}

std::vector<std::string> nomes_em(const fs::path& pasta) {
    std::vector<std::string> nomes;
    std::error_code ec;
    // With `ec` a missing folder yields no entries instead of throwing, so it looks the same as an
    // empty one.
    for (const auto& e : fs::directory_iterator(pasta, ec)) {
        nomes.push_back(e.path().filename().string());
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

ProcessoFilho::ProcessoFilho(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) {
        args.push_back(a.data());
    }
    // posix_spawn needs the closing null. The pointers lead into the strings of `argv`, which live
    // until the constructor ends. No PATH search is done, so the first argument must be a path.
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        std::abort();
    }
}

ProcessoFilho::~ProcessoFilho() {
    if (pid_ > 0) {
        (void)::kill(pid_, SIGKILL);
        esperar();
    }
}

void ProcessoFilho::esperar() {
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
    // The negative value marks the child as reaped while `pid()` can still report its number. It
    // also keeps the destructor from signalling a number the system may have reused. Call this
    // once per object.
    pid_ = -pid_;
}

pid_t pid_morto() {
    ProcessoFilho p({"/bin/true"});
    p.esperar();
    return p.pid();
}

FalhasRoteirizadas& FalhasRoteirizadas::em(Passo passo, Teste teste, int erro, int vez) {
    regras_.push_back(Regra{passo, std::move(teste), erro, vez});
    return *this;
}

FalhasRoteirizadas& FalhasRoteirizadas::em(Passo passo, const fs::path& caminho, int erro,
                                           int vez) {
    // The path is captured by value because the rule outlives the argument. Only the exact path
    // matches, not what lies below it.
    return em(
        passo, [caminho](const fs::path& p) { return p == caminho; }, erro, vez);
}

std::error_code FalhasRoteirizadas::falha(Passo passo, const fs::path& caminho) const {
    for (const Regra& r : regras_) {
        if (r.passo != passo || !r.teste(caminho)) {
            continue;
        }
        // The count rises only when the search reaches this rule, so an earlier rule that fires
        // hides the match from later ones. With `vez` 2, the first match counts 1 and moves on to
        // the next rules, the second fires, and the third does not.
        ++r.vistos;
        if (r.vez == 0 || r.vez == r.vistos) {
            ++disparos_;
            return {r.erro, std::system_category()};
        }
    }
    return {};
}

FalhasRoteirizadas::Teste nome_comeca(std::string inicio) {
    return [inicio = std::move(inicio)](const fs::path& p) {
        return p.filename().string().starts_with(inicio);
    };
}

} // namespace vantorell::teste
