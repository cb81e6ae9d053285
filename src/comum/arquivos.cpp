/*
 * Reads regular files under a byte cap, whole or line by line, and deletes single files. Both
 * readers start the same way: the path is opened, the descriptor gets an owner that closes it on
 * every return, and a failed open or a non-regular file becomes a FalhaLeitura before any content
 * is read. They differ on a file over the cap: the whole read refuses it, the line read moves
 * forward and keeps the tail.
 */
#include "comum/arquivos.hpp"

#include "comum/passo_de_arquivo.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

// Owns one descriptor; a negative number means the open failed and there is nothing to close.
// Copying is deleted because two owners would close the same number twice, and by then it could
// belong to another file.
class Descritor {
public:
    explicit Descritor(int fd) : fd_(fd) {}
    ~Descritor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

// The last name is never followed and opening never waits; only a regular file is kept.
std::expected<void, FalhaLeitura> abrir_arquivo_comum(const Descritor& d, struct stat& st) {
    // errno is still the one left by open, so nothing that can change it may run between the two.
    // A symbolic link as last name fails with ELOOP and so counts as invalido, not ausente.
    if (d.fd() < 0) {
        return std::unexpected(errno == ENOENT ? FalhaLeitura::ausente : FalhaLeitura::invalido);
    }
    // The check is made on the open descriptor, not on the path, so the file tested is the file
    // read even if the name is replaced meanwhile.
    if (::fstat(d.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::unexpected(FalhaLeitura::invalido);
    }
    return {};
}

int abrir(const std::filesystem::path& caminho) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before the type check
    // could refuse it.
    return ::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

std::expected<std::string, FalhaLeitura> ler_arquivo_limitado(const std::filesystem::path& caminho,
                                                              std::size_t limite) {
    const Descritor d(abrir(caminho));
    struct stat st {};
    if (auto aberto = abrir_arquivo_comum(d, st); !aberto) {
        return std::unexpected(aberto.error());
    }
    // The size is only a first answer (a sparse giant is refused unread); the read itself
    // stops one byte past the cap, since a file can grow or report no size.
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limite) {
        return std::unexpected(FalhaLeitura::invalido);
    }
    std::string conteudo;
    conteudo.reserve(static_cast<std::size_t>(st.st_size));
    char bloco[16384];
    for (;;) {
        // Asks for one byte more than the cap still allows. With a limit of 10 and 10 bytes held,
        // this is 1: end of file then accepts the content, one more byte refuses it.
        const std::size_t falta = limite - conteudo.size() + 1;
        const ssize_t n = ::read(d.fd(), bloco, falta < sizeof bloco ? falta : sizeof bloco);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FalhaLeitura::invalido);
        }
        if (n == 0) {
            return conteudo;
        }
        conteudo.append(bloco, static_cast<std::size_t>(n));
        if (conteudo.size() > limite) {
            return std::unexpected(FalhaLeitura::invalido);
        }
    }
}

std::expected<void, FalhaLeitura>
ler_linhas_limitado(const std::filesystem::path& caminho, std::size_t limite,
                    std::size_t limite_linha, const std::function<bool(std::string_view)>& ao_ler) {
    const Descritor d(abrir(caminho));
    struct stat st {};
    if (auto aberto = abrir_arquivo_comum(d, st); !aberto) {
        return std::unexpected(aberto.error());
    }
    // Counts down the bytes still allowed, so a file that grows during the reading cannot prolong
    // it.
    std::size_t falta = limite;
    bool pular_ate_quebra = false;
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limite) {
        // For 100 bytes and a limit of 30, reading starts at offset 70 and byte 69 tells whether a
        // line begins there. The size exceeds the limit here, so inicio is at least 1 and inicio -
        // 1 is a valid offset.
        const off_t inicio = static_cast<off_t>(st.st_size) - static_cast<off_t>(limite);
        char antes = 0;
        if (::pread(d.fd(), &antes, 1, inicio - 1) != 1 || ::lseek(d.fd(), inicio, SEEK_SET) < 0) {
            return std::unexpected(FalhaLeitura::invalido);
        }
        // Unless a line ends just before it, the first line read is only the end of one.
        pular_ate_quebra = antes != '\n';
    }
    std::string linha;
    bool longa_demais = false;
    // Ends the current line and resets the state for the next one. An overlong line is dropped
    // without calling ao_ler and answers true, so only ao_ler can stop the reading.
    const auto entregar = [&]() {
        if (!linha.empty() && linha.back() == '\r') {
            linha.pop_back();
        }
        // Checked again once the "\r" is gone: with a limit of 5, "abcde\r" and "abcdef" both
        // gather 6 bytes, but only the first fits now.
        longa_demais = longa_demais || linha.size() > limite_linha;
        const bool seguir = longa_demais || ao_ler(linha);
        linha.clear();
        longa_demais = false;
        return seguir;
    };
    char bloco[16384];
    while (falta > 0) {
        const ssize_t n = ::read(d.fd(), bloco, falta < sizeof bloco ? falta : sizeof bloco);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FalhaLeitura::invalido);
        }
        if (n == 0) {
            break;
        }
        falta -= static_cast<std::size_t>(n);
        std::string_view resto(bloco, static_cast<std::size_t>(n));
        while (!resto.empty()) {
            const std::size_t quebra = resto.find('\n');
            const std::string_view parte = resto.substr(0, quebra);
            if (pular_ate_quebra) {
                if (quebra == std::string_view::npos) {
                    break;
                }
                pular_ate_quebra = false;
                resto.remove_prefix(quebra + 1);
                continue;
            }
            if (!longa_demais) {
                // A line may span several blocks, so its length is tested before each append and
                // linha stays within limite_linha + 1 bytes.
                if (linha.size() + parte.size() > limite_linha + 1) {
                    // One byte of slack for the "\r" that may end it.
                    longa_demais = true;
                    linha.clear();
                } else {
                    linha.append(parte);
                }
            }
            if (quebra == std::string_view::npos) {
                break;
            }
            // Stopping at the callback's request is a success, not a failure.
            if (!entregar()) {
                return {};
            }
            resto.remove_prefix(quebra + 1);
        }
    }
    // If the skip never met a "\n", the whole tail was the middle of one line and nothing is
    // delivered.
    if (!pular_ate_quebra && (!linha.empty() || longa_demais)) {
        (void)entregar();
    }
    return {};
}

void apagar_arquivo(const std::filesystem::path& caminho) {
    if (::unlink(caminho.c_str()) == 0) {
        passo_de_arquivo_feito("apagar");
    }
}

} // namespace vantorell
