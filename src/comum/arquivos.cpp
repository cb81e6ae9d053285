#include "comum/arquivos.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vantorell {

std::optional<std::string> ler_arquivo_inteiro(const std::filesystem::path& caminho) {
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string conteudo;
    char bloco[16384];
    for (;;) {
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        conteudo.append(bloco, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return conteudo;
}

void apagar_arquivo(const std::filesystem::path& caminho) {
    (void)::unlink(caminho.c_str());
}

} // namespace vantorell
