/*
 * Moves, copies, swaps and deletes folder trees in an order that keeps a whole source or a whole
 * target if the process dies midway. A move is one rename that refuses an occupied target; between
 * volumes it becomes a copy under a hidden name, a rename into place, and the source renamed aside
 * and deleted. The path functions resolve names themselves, while `mover_entre_pastas` works
 * within folders already open and confirms that what moved is the folder its caller opened. Hidden
 * names carry their maker's process id, which lets the `limpar_sobras` functions clear what dead
 * processes left.
 */
#include "local/mover.hpp"

#include "comum/passo_de_arquivo.hpp"
#include "comum/utf8.hpp"
#include "lib/mensagens.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantorell {
namespace fs = std::filesystem;

namespace {

class SemFalhas final : public InjecaoDeFalhas {
public:
    [[nodiscard]] std::error_code falha(Passo, const fs::path&) const override { return {}; }
};

// Closes a descriptor when the scope ends.
class Descritor {
public:
    // Takes ownership of the result of an open call, negative included. It makes no system call,
    // so `errno` from a failed open can still be read after `valido`.
    explicit Descritor(int fd) : fd_(fd) {}
    ~Descritor() {
        if (fd_ >= 0) {
            (void)::close(fd_);
        }
    }
    // Two owners of one number would close it twice, and the second close could hit another file
    // that had received the number meanwhile.
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valido() const { return fd_ >= 0; }
    // Closes now and reports the close's own failure (a write may only fail here).
    [[nodiscard]] int fechar() {
        const int r = ::close(fd_);
        // Cleared even when the close failed: Linux has released the number by then, and the
        // destructor must not close it again.
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string com_pasta(std::string_view modelo, const fs::path& pasta, int erro) {
    return traduzir_preencher(modelo,
                              {{"pasta", texto_do_caminho(pasta)}, {"e", texto_do_erro(erro)}});
}

std::string copiar_falhou(int erro) {
    return traduzir_preencher("copiar: {e}", {{"e", texto_do_erro(erro)}});
}

// The names of an open folder, in the order the system lists them; "." and ".." left out.
std::expected<std::vector<std::string>, int> nomes_da_pasta(int fd) {
    // `closedir` closes the descriptor given to `fdopendir`, so a duplicate is given and the
    // caller's stays open. The two share one read position, hence the rewind: a folder listed
    // before would otherwise look empty.
    const int copia = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copia < 0) {
        return std::unexpected(errno);
    }
    DIR* d = ::fdopendir(copia);
    if (d == nullptr) {
        const int e = errno;
        (void)::close(copia);
        return std::unexpected(e);
    }
    ::rewinddir(d);
    // Gathered in full before returning, so callers can delete entries without disturbing the
    // listing.
    std::vector<std::string> nomes;
    for (;;) {
        // `readdir` returns null both at the end and on failure. Only `errno` tells them apart, so
        // it is zeroed before each call.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            const int numero = errno;
            ::closedir(d);
            if (numero != 0) {
                return std::unexpected(numero);
            }
            return nomes;
        }
        const std::string_view nome = e->d_name;
        if (nome != "." && nome != "..") {
            nomes.emplace_back(nome);
        }
    }
}

// Removes the entry `nome` of the open folder `pai`; a folder with everything in it.
int remover_entrada(int pai, const std::string& nome) {
    // O_DIRECTORY with O_NOFOLLOW makes this open fail for files and links. Those are then
    // unlinked as entries, so a link's target is not touched.
    const int fd = ::openat(pai, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            if (::unlinkat(pai, nome.c_str(), 0) != 0) {
                // An entry that is already gone counts as removed, here and at the other steps of
                // this function.
                return errno == ENOENT ? 0 : errno;
            }
            passo_de_arquivo_feito("apagar");
            return 0;
        }
        return errno == ENOENT ? 0 : errno;
    }
    const Descritor pasta(fd);
    auto nomes = nomes_da_pasta(pasta.get());
    if (!nomes) {
        return nomes.error();
    }
    // Children are reached through the open folder, so renaming a parent meanwhile does not lead
    // the deletion elsewhere. The first failure stops it, with the entries removed so far gone.
    for (const std::string& filho : *nomes) {
        if (const int e = remover_entrada(pasta.get(), filho); e != 0) {
            return e;
        }
    }
    // Removes only an empty folder: an entry added after the listing makes this fail, and the
    // error goes to the caller.
    if (::unlinkat(pai, nome.c_str(), AT_REMOVEDIR) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    passo_de_arquivo_feito("apagar pasta");
    return 0;
}

// Returns 0 or an errno value. Both loops use the descriptors' own positions, so if the kernel
// copy moved 1 GiB and then gave up, the plain loop goes on from 1 GiB in both files.
int copiar_bytes(int origem, int destino) {
    bool simples = false;
    while (!simples) {
        // Asks for at most 1 GiB at a time and may copy less; the loop ends when 0 bytes remain.
        const ssize_t n = ::copy_file_range(origem, nullptr, destino, nullptr, 1U << 30, 0);
        if (n == 0) {
            return 0;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Other errors, such as a full disk, are real failures: plain writes would meet them
            // too.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                return errno;
            }
            simples = true; // this file system pair cannot do it: plain reads and writes
        }
    }
    std::array<char, 131072> bloco{};
    for (;;) {
        const ssize_t n = ::read(origem, bloco.data(), bloco.size());
        if (n == 0) {
            return 0;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        std::size_t feito = 0;
        // A write may take less than asked: of 131072 bytes read, 100000 written leaves 31072 for
        // the next turn.
        while (feito < static_cast<std::size_t>(n)) {
            const ssize_t w =
                ::write(destino, bloco.data() + feito, static_cast<std::size_t>(n) - feito);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            feito += static_cast<std::size_t>(w);
        }
    }
}

// One regular file of the open source folder into the open target folder.
int copiar_um_arquivo(int pasta_origem, int pasta_alvo, const std::string& nome) {
    // O_NONBLOCK keeps the open from waiting for a writer if the name has become a FIFO since the
    // listing; the type check below then refuses it.
    const Descritor origem(
        ::openat(pasta_origem, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!origem.valido()) {
        return errno;
    }
    struct stat st {};
    if (::fstat(origem.get(), &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return ENOTSUP; // changed into something else since it was listed
    }
    // O_EXCL refuses a name that already exists instead of overwriting it. Mode 0600 keeps others
    // out while the bytes arrive; the source's mode is set once they are all there.
    Descritor destino(::openat(pasta_alvo, nome.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!destino.valido()) {
        return errno;
    }
    if (const int e = copiar_bytes(origem.get(), destino.get()); e != 0) {
        return e;
    }
    // The mask drops the setuid, setgid and sticky bits: 04755 becomes 0755. Unlike the mode given
    // at creation, this one is not reduced by the umask.
    if (::fchmod(destino.get(), st.st_mode & 0777) != 0) {
        return errno;
    }
    return destino.fechar();
}

// Copies the link's text as it stands, without looking at the target. A relative link is therefore
// resolved from its new place.
int copiar_um_link(int pasta_origem, int pasta_alvo, const std::string& nome) {
    std::vector<char> alvo(256);
    for (;;) {
        const ssize_t n = ::readlinkat(pasta_origem, nome.c_str(), alvo.data(), alvo.size());
        if (n < 0) {
            return errno;
        }
        // `readlinkat` cuts long text silently, so a result that fills the buffer may be
        // incomplete and is read again with twice the room: 256, then 512. A 255-byte target fits
        // the first time.
        if (static_cast<std::size_t>(n) < alvo.size()) {
            alvo.resize(static_cast<std::size_t>(n));
            break;
        }
        alvo.resize(alvo.size() * 2);
    }
    // `readlinkat` writes no terminator, and `symlinkat` needs one.
    alvo.push_back('\0');
    return ::symlinkat(alvo.data(), pasta_alvo, nome.c_str()) == 0 ? 0 : errno;
}

// The descriptors do the work; the paths serve messages and injected failures. The first failure
// stops the copy and leaves a partial target, which the moving functions then delete.
std::expected<void, std::string> copiar_conteudo(int fd_origem, const fs::path& origem, int fd_alvo,
                                                 const fs::path& alvo,
                                                 const InjecaoDeFalhas& falhas) {
    if (auto e = falhas.falha(Passo::ler_pasta, origem)) {
        return std::unexpected(com_pasta("ler {pasta}: {e}", origem, e.value()));
    }
    auto nomes = nomes_da_pasta(fd_origem);
    if (!nomes) {
        return std::unexpected(com_pasta("ler {pasta}: {e}", origem, nomes.error()));
    }
    for (const std::string& nome : *nomes) {
        const fs::path de = origem / nome;
        const fs::path para = alvo / nome;
        struct stat st {};
        // Looks at the entry itself, so a link to a folder is copied as a link and not descended
        // into.
        if (::fstatat(fd_origem, nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(texto_do_erro(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            if (auto e = falhas.falha(Passo::criar_pasta, para)) {
                return std::unexpected(com_pasta("criar {pasta}: {e}", para, e.value()));
            }
            // Fails if the name exists. Folder modes are not taken from the source: a new folder
            // gets 0777 less the umask.
            if (::mkdirat(fd_alvo, nome.c_str(), 0777) != 0) {
                return std::unexpected(com_pasta("criar {pasta}: {e}", para, errno));
            }
            passo_de_arquivo_feito("criar pasta");
            // The entry may have changed since it was examined; a link now at this name makes the
            // open fail instead of leading the copy elsewhere.
            const Descritor sub_origem(
                ::openat(fd_origem, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub_origem.valido()) {
                return std::unexpected(com_pasta("ler {pasta}: {e}", de, errno));
            }
            const Descritor sub_alvo(
                ::openat(fd_alvo, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub_alvo.valido()) {
                return std::unexpected(com_pasta("criar {pasta}: {e}", para, errno));
            }
            if (auto r = copiar_conteudo(sub_origem.get(), de, sub_alvo.get(), para, falhas); !r) {
                return r;
            }
            continue;
        }
        if (auto e = falhas.falha(Passo::copiar_arquivo, de)) {
            return std::unexpected(copiar_falhou(e.value()));
        }
        int erro = ENOTSUP; // a FIFO, socket or device is never copied
        if (S_ISLNK(st.st_mode)) {
            erro = copiar_um_link(fd_origem, fd_alvo, nome);
        } else if (S_ISREG(st.st_mode)) {
            erro = copiar_um_arquivo(fd_origem, fd_alvo, nome);
        }
        if (erro != 0) {
            return std::unexpected(copiar_falhou(erro));
        }
        passo_de_arquivo_feito("copiar");
    }
    return {};
}

std::string hex_aleatorio() {
    std::array<unsigned char, 8> bytes{};
    // A short answer is treated like a failure, since the remaining bytes would still be zero.
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        // No entropy at hand: still unique within this process, and the creators of these
        // names never follow or replace what they find there.
        static std::atomic<unsigned long long> contador{0};
        const auto t = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        // The counter differs at each call, so two calls within one clock tick still get different
        // values.
        const unsigned long long v = t ^ (++contador * 0x9e3779b97f4a7c15ULL);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(v >> (8 * i));
        }
    }
    static constexpr char digitos[] = "0123456789abcdef";
    std::string texto;
    // The high half of the byte comes first: 0xa3 gives "a3", and 8 bytes give 16 digits.
    for (const unsigned char b : bytes) {
        texto += digitos[b >> 4];
        texto += digitos[b & 0xf];
    }
    return texto;
}

} // namespace

// A single instance that lives until the program ends, so the reference stays valid wherever it is
// kept as a default argument.
const InjecaoDeFalhas& sem_falhas() {
    static const SemFalhas nenhuma;
    return nenhuma;
}

// For number 2 on Linux: "No such file or directory (os error 2)".
std::string texto_do_erro(int numero) {
    return std::system_category().message(numero) + " (os error " + std::to_string(numero) + ")";
}

// Path bytes need not be valid UTF-8, but the text of a message must be.
std::string texto_do_caminho(const fs::path& caminho) {
    return utf8_com_substituicao(caminho.native());
}

// For "/a/ext" with mark "copia" in process 4321: "/a/.ext.copia-4321-" and 16 hex digits. Staying
// in the same parent lets a later rename to `caminho` remain within one folder.
fs::path irmao_oculto(const fs::path& caminho, std::string_view marca) {
    std::string nome = ".";
    nome += caminho.filename().native();
    nome += '.';
    nome += marca;
    nome += '-';
    nome += std::to_string(::getpid());
    nome += '-';
    nome += hex_aleatorio();
    return caminho.parent_path() / nome;
}

// ".{name}.{mark}-{pid}-{16 hex digits}", as `irmao_oculto` makes it.
std::optional<NomeOculto> ler_nome_oculto(std::string_view nome) {
    // Parsed from the right, because the name in front may hold dots and hyphens of its own. The
    // last part must measure 17 with its hyphen.
    const auto ultimo = nome.rfind('-');
    if (!nome.starts_with('.') || ultimo == std::string_view::npos || ultimo == 0 ||
        nome.size() - ultimo != 17) {
        return std::nullopt;
    }
    const auto traco = nome.rfind('-', ultimo - 1);
    if (traco == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view antes = nome.substr(0, traco);
    std::string_view marca;
    // Just these marks are recognised. A name with another one, such as "devolvida", gives none
    // and is left alone by the sweeps.
    for (const std::string_view m : {".anterior", ".copia", ".removendo"}) {
        if (antes.ends_with(m)) {
            marca = m;
        }
    }
    // Besides the mark there must be the leading dot and at least one character of name:
    // ".x.copia" passes, "..copia" does not.
    if (marca.empty() || antes.size() < marca.size() + 2) {
        return std::nullopt;
    }
    const std::string_view numero = nome.substr(traco + 1, ultimo - traco - 1);
    // Ten digits are enough for 2147483647 and keep the sum below far from overflow.
    if (numero.empty() || numero.size() > 10) {
        return std::nullopt;
    }
    long long pid = 0;
    for (const char c : numero) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        pid = pid * 10 + (c - '0');
    }
    // Zero is refused because `kill` would take it as the caller's own process group; the upper
    // bound keeps the value within a 32-bit `pid_t`.
    if (pid <= 0 || pid > 2147483647) {
        return std::nullopt;
    }
    // From ".ext.copia" with mark ".copia" this takes 10 - 6 - 1 = 3 characters after the dot:
    // "ext". The mark is stored without its dot.
    return NomeOculto{std::string(antes.substr(1, antes.size() - marca.size() - 1)),
                      std::string(marca.substr(1)), static_cast<pid_t>(pid)};
}

// Signal 0 sends nothing and only asks whether the process exists. A refusal for lack of
// permission means it runs, so only ESRCH counts as dead. This process's own names are excluded,
// as they may be in use. A reused id makes a leftover look alive, and it stays for a later sweep.
bool de_processo_morto(const NomeOculto& nome) {
    return nome.pid != ::getpid() && ::kill(nome.pid, 0) != 0 && errno == ESRCH;
}

namespace {

// Best effort: an unreadable folder or an entry that cannot be removed is passed over without an
// error.
void limpar_sobras_em(const PastaAberta& pasta, std::string_view inicio) {
    auto nomes = nomes_da_pasta(pasta);
    if (!nomes) {
        return;
    }
    for (const std::string& nome : *nomes) {
        const auto sobra = nome.starts_with(inicio) ? ler_nome_oculto(nome) : std::nullopt;
        // Only a maker that no longer runs: another one may still be at work on it.
        if (sobra && de_processo_morto(*sobra)) {
            (void)remover_se_existir(pasta, nome);
        }
    }
}

void limpar_sobras_com(const fs::path& pai, std::string_view inicio) {
    // Never through a link planted at the folder's own name.
    const PastaAberta pasta(::open(pai.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (pasta.descritor() >= 0) {
        limpar_sobras_em(pasta, inicio);
    }
}

// A path without a parent makes `irmao_oculto` yield a bare name, the form that operations within
// an open folder take.
std::string nome_oculto(std::string_view nome, std::string_view marca) {
    return irmao_oculto(fs::path(nome), marca).filename().string();
}

} // namespace

// For "/a/ext" this looks in "/a" for names beginning with ".ext."; a bare name is looked for in
// the current folder.
void limpar_sobras(const fs::path& caminho) {
    limpar_sobras_com(caminho.has_parent_path() ? caminho.parent_path() : fs::path("."),
                      "." + caminho.filename().native() + ".");
}

// The prefix "." admits the leftovers of whatever name in `pasta`, not of one entry alone.
void limpar_sobras_da_pasta(const fs::path& pasta) {
    limpar_sobras_com(pasta, ".");
}

// The flag makes the look and the rename one step; a plain rename would replace a file or an empty
// folder at `para`. Error codes pass through unchanged, and `mover_pasta` depends on seeing the
// cross-volume one.
std::error_code renomear_sem_substituir(const fs::path& de, const fs::path& para,
                                        const InjecaoDeFalhas& falhas) {
    if (auto e = falhas.falha(Passo::renomear, de)) {
        return e;
    }
    if (::renameat2(AT_FDCWD, de.c_str(), AT_FDCWD, para.c_str(), RENAME_NOREPLACE) == 0) {
        passo_de_arquivo_feito("renomear");
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return {errno, std::system_category()};
    }
    // A file system without the flag: look, then rename (the gap is ours alone to race).
    struct stat st {};
    // `lstat` sees a dangling link too, so such a name counts as occupied.
    if (::lstat(para.c_str(), &st) == 0) {
        return {EEXIST, std::system_category()};
    }
    if (::rename(de.c_str(), para.c_str()) != 0) {
        return {errno, std::system_category()};
    }
    passo_de_arquivo_feito("renomear");
    return {};
}

// Exchanges the two entries in one step, so neither name is missing at any moment. Both must
// exist, and there is no substitute for a file system without the flag: its error is returned.
std::error_code trocar_de_lugar(const fs::path& a, const fs::path& b,
                                const InjecaoDeFalhas& falhas) {
    if (auto e = falhas.falha(Passo::trocar, a)) {
        return e;
    }
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
        return {errno, std::system_category()};
    }
    passo_de_arquivo_feito("trocar");
    return {};
}

std::expected<void, std::string> remover_tudo(const fs::path& caminho,
                                              const InjecaoDeFalhas& falhas) {
    if (auto e = falhas.falha(Passo::remover, caminho)) {
        return std::unexpected(texto_do_erro(e.value()));
    }
    const fs::path nome = caminho.filename();
    // The last part of the path is removed by name from its parent. "a/" has an empty last part,
    // and "." or ".." names no entry that could be removed so.
    if (nome.empty() || nome == "." || nome == "..") {
        return std::unexpected(texto_do_erro(EINVAL));
    }
    const fs::path pai = caminho.has_parent_path() ? caminho.parent_path() : fs::path(".");
    const Descritor fd_pai(::open(pai.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_pai.valido()) {
        // Without the parent there is nothing to remove, which is the result asked for.
        if (errno == ENOENT) {
            return {};
        }
        return std::unexpected(texto_do_erro(errno));
    }
    if (const int e = remover_entrada(fd_pai.get(), nome.native()); e != 0) {
        return std::unexpected(texto_do_erro(e));
    }
    return {};
}

std::expected<void, std::string> copiar_pasta(const fs::path& origem, const fs::path& alvo,
                                              const InjecaoDeFalhas& falhas) {
    if (auto e = falhas.falha(Passo::criar_pasta, alvo)) {
        return std::unexpected(com_pasta("criar {pasta}: {e}", alvo, e.value()));
    }
    if (alvo.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(alvo.parent_path(), ec);
        if (ec) {
            return std::unexpected(com_pasta("criar {pasta}: {e}", alvo, ec.value()));
        }
    }
    // An existing target is an error, so the copy never merges with what is already there.
    if (::mkdir(alvo.c_str(), 0777) != 0) {
        return std::unexpected(com_pasta("criar {pasta}: {e}", alvo, errno));
    }
    passo_de_arquivo_feito("criar pasta");
    const Descritor fd_alvo(::open(alvo.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_alvo.valido()) {
        return std::unexpected(com_pasta("criar {pasta}: {e}", alvo, errno));
    }
    // A source that is itself a link is refused. The target exists by now, so a failure here or
    // later leaves it behind for the caller to remove.
    const Descritor fd_origem(
        ::open(origem.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_origem.valido()) {
        return std::unexpected(com_pasta("ler {pasta}: {e}", origem, errno));
    }
    return copiar_conteudo(fd_origem.get(), origem, fd_alvo.get(), alvo, falhas);
}

// An error means the source still has its name. A `PastaMovida` with text means the move is done
// but the old folder could not be fully deleted.
std::expected<PastaMovida, std::string> mover_pasta(const fs::path& origem, const fs::path& alvo,
                                                    const InjecaoDeFalhas& falhas) {
    const std::error_code renomeado = renomear_sem_substituir(origem, alvo, falhas);
    if (!renomeado) {
        return PastaMovida{};
    }
    // Only a move between volumes is worth copying; an occupied target or missing permission would
    // stop the copy as well.
    if (renomeado != std::errc::cross_device_link) {
        return std::unexpected(texto_do_erro(renomeado.value()));
    }
    // Another volume: copy beside the target, then swap places with two renames.
    const fs::path copia = irmao_oculto(alvo, "copia");
    if (auto r = copiar_pasta(origem, copia, falhas); !r) {
        (void)remover_tudo(copia);
        return std::unexpected(r.error());
    }
    // The whole copy takes its place before the source goes aside: a death between any two
    // steps leaves the source or the target whole, and every hidden sibling a spare.
    if (auto e = renomear_sem_substituir(copia, alvo, falhas)) {
        (void)remover_tudo(copia);
        return std::unexpected(texto_do_erro(e.value()));
    }
    const fs::path lixo = irmao_oculto(origem, "removendo");
    // The undo runs without `falhas`, so an injected failure cannot stop it. The target is renamed
    // back to its hidden name before deletion, so a death midway leaves no half-deleted folder
    // under the real name.
    if (auto e = renomear_sem_substituir(origem, lixo, falhas)) {
        // The source stays where it was; the copy goes again.
        if (!renomear_sem_substituir(alvo, copia)) {
            (void)remover_tudo(copia);
        }
        return std::unexpected(com_pasta("limpar {pasta}: {e}", origem, e.value()));
    }
    // The move is complete by now, so a failed deletion is a note and not an error. The hidden
    // "removendo" name lets a sweep finish once this process has ended.
    if (auto r = remover_tudo(lixo, falhas); !r) {
        return PastaMovida{traduzir_preencher(
            "limpar {pasta}: {e}", {{"pasta", texto_do_caminho(origem)}, {"e", r.error()}})};
    }
    return PastaMovida{};
}

std::string texto_de_pasta_trocada(const fs::path& origem) {
    return traduzir_preencher("a pasta {pasta} foi trocada por outra enquanto era movida",
                              {{"pasta", texto_do_caminho(origem)}});
}

// Device and inode together identify a folder whatever its name, and the inode cannot be reused
// while `aberta` holds it open. A link to the folder does not match, since the link itself is
// examined.
bool e_a_pasta_aberta(const PastaAberta& pasta, std::string_view nome, const PastaAberta& aberta) {
    struct stat esperada {};
    struct stat vista {};
    const std::string entrada(nome);
    return ::fstat(aberta.descritor(), &esperada) == 0 &&
           ::fstatat(pasta.descritor(), entrada.c_str(), &vista, AT_SYMLINK_NOFOLLOW) == 0 &&
           esperada.st_dev == vista.st_dev && esperada.st_ino == vista.st_ino;
}

namespace {

// What a move took in place of the folder it had opened goes back to `nome` in `para`, or
// beside it under a fresh hidden name that no sweep knows when something took `nome` since.
void devolver_entrada(const PastaAberta& de, std::string_view atual, const PastaAberta& para,
                      std::string_view nome) {
    // This overload is true on success, the reverse of the path overload, whose error code is true
    // on failure.
    if (renomear_sem_substituir(de, atual, para, nome)) {
        return;
    }
    (void)renomear_sem_substituir(de, atual, para, nome_oculto(nome, "devolvida"));
}

} // namespace

// `aberta` must be the folder that was opened at `nome` in `de`. `origem` and `alvo` serve
// messages and injected failures; the moves themselves go through the open folders.
std::expected<PastaMovida, FalhaAoMover>
mover_entre_pastas(const PastaAberta& de, const PastaAberta& para, std::string_view nome,
                   const PastaAberta& aberta, const fs::path& origem, const fs::path& alvo,
                   const InjecaoDeFalhas& falhas) {
    // Turns the folder overload's result into an error code, so that in the steps below a true
    // value means failure, and asks for an injected failure first.
    const auto renomear = [&](const PastaAberta& pasta_de, std::string_view a,
                              const PastaAberta& pasta_para, std::string_view b,
                              const fs::path& caminho) -> std::error_code {
        if (auto e = falhas.falha(Passo::renomear, caminho)) {
            return e;
        }
        auto feito = renomear_sem_substituir(pasta_de, a, pasta_para, b);
        return feito ? std::error_code{} : feito.error();
    };
    // The error number is passed on only for the first rename; the later failures carry 0 and are
    // told by their text.
    const auto falha = [](std::string texto, int numero = 0) {
        return std::unexpected(FalhaAoMover{std::move(texto), numero, false});
    };
    const auto trocada = [&] {
        return std::unexpected(FalhaAoMover{texto_de_pasta_trocada(origem), 0, true});
    };
    const std::error_code renomeado = renomear(de, nome, para, nome, origem);
    if (!renomeado) {
        // Whoever may rename in `de` could have put another folder at the name since it was
        // opened: only the folder opened may stay where it went.
        if (!e_a_pasta_aberta(para, nome, aberta)) {
            devolver_entrada(para, nome, de, nome);
            return trocada();
        }
        return PastaMovida{};
    }
    if (renomeado != std::errc::cross_device_link) {
        return falha(texto_do_erro(renomeado.value()), renomeado.value());
    }
    // Another volume: the same order as `mover_pasta`, each step inside one open folder, the
    // copy made from the folder opened.
    const std::string copia = nome_oculto(nome, "copia");
    const fs::path caminho_copia = alvo.parent_path() / copia;
    if (auto e = falhas.falha(Passo::criar_pasta, caminho_copia)) {
        return falha(com_pasta("criar {pasta}: {e}", caminho_copia, e.value()));
    }
    auto pasta_copia = criar_subpasta_nova(para, copia);
    if (!pasta_copia) {
        return falha(com_pasta("criar {pasta}: {e}", caminho_copia, pasta_copia.error().value()));
    }
    const auto descartar_copia = [&] {
        (void)remover_se_existir(para, copia);
    };
    if (auto r = copiar_conteudo(aberta.descritor(), origem, pasta_copia->descritor(),
                                 caminho_copia, falhas);
        !r) {
        descartar_copia();
        return falha(r.error());
    }
    if (auto e = renomear(para, copia, para, nome, caminho_copia)) {
        descartar_copia();
        return falha(texto_do_erro(e.value()));
    }
    // Same undo as in `mover_pasta`: hidden name first, deletion second. If the rename fails, the
    // whole copy stays at `nome`.
    const auto tirar_a_copia = [&] {
        if (renomear_sem_substituir(para, nome, para, copia)) {
            descartar_copia();
        }
    };
    const std::string lixo = nome_oculto(nome, "removendo");
    if (auto e = renomear(de, nome, de, lixo, origem)) {
        tirar_a_copia();
        return falha(com_pasta("limpar {pasta}: {e}", origem, e.value()));
    }
    // Checked again because the name may have been given to another folder during the copy. That
    // folder goes back and the copy is withdrawn, so the stranger is neither deleted nor reported
    // as moved.
    if (!e_a_pasta_aberta(de, lixo, aberta)) {
        devolver_entrada(de, lixo, de, nome);
        tirar_a_copia();
        return trocada();
    }
    const fs::path caminho_lixo = origem.parent_path() / lixo;
    std::error_code sobra = falhas.falha(Passo::remover, caminho_lixo);
    if (!sobra) {
        // Through the folder checked above: the name may stand for another one by now.
        if (auto removido = remover_pasta_aberta(de, lixo, aberta); !removido) {
            sobra = removido.error();
        }
    }
    // The target is in place and the source's name is free, so what remains under the hidden name
    // is reported within a success.
    if (sobra) {
        return PastaMovida{
            traduzir_preencher("limpar {pasta}: {e}", {{"pasta", texto_do_caminho(origem)},
                                                       {"e", texto_do_erro(sobra.value())}})};
    }
    return PastaMovida{};
}

} // namespace vantorell
