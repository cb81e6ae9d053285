#include "comum/arquivos.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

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

} // namespace

std::expected<std::string, FalhaLeitura> ler_arquivo_limitado(const std::filesystem::path& caminho,
                                                              std::size_t limite) {
    const Descritor d(::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (d.fd() < 0) {
        return std::unexpected(errno == ENOENT ? FalhaLeitura::ausente : FalhaLeitura::invalido);
    }
    struct stat st {};
    if (::fstat(d.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::unexpected(FalhaLeitura::invalido);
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

void apagar_arquivo(const std::filesystem::path& caminho) {
    (void)::unlink(caminho.c_str());
}

} // namespace vantorell
