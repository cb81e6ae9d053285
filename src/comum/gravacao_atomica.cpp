#include "comum/gravacao_atomica.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace vantorell {
namespace {

std::string texto_do_erro(int numero) {
    return std::system_category().message(numero) + " (os error " + std::to_string(numero) + ")";
}

std::expected<void, std::string> escrever_tudo(int fd, std::string_view bytes) {
    std::size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(texto_do_erro(errno));
        }
        if (n == 0) {
            return std::unexpected(texto_do_erro(EIO));
        }
        feito += static_cast<std::size_t>(n);
    }
    return {};
}

// Writes, flushes and closes the open sibling; the first failure wins.
std::expected<void, std::string> preencher(int fd, std::string_view bytes) {
    auto escrito = escrever_tudo(fd, bytes);
    if (escrito && ::fsync(fd) != 0) {
        escrito = std::unexpected(texto_do_erro(errno));
    }
    if (::close(fd) != 0 && escrito) {
        escrito = std::unexpected(texto_do_erro(errno));
    }
    return escrito;
}

} // namespace

std::filesystem::path irmao_temporario(const std::filesystem::path& alvo, pid_t pid) {
    std::filesystem::path irmao = alvo;
    irmao.replace_extension("tmp-" + std::to_string(pid));
    return irmao;
}

std::expected<void, std::string> gravar_atomico(const std::filesystem::path& alvo,
                                                std::string_view bytes) {
    if (alvo.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(alvo.parent_path(), ec);
        if (ec) {
            return std::unexpected(texto_do_erro(ec.value()));
        }
    }
    const std::filesystem::path irmao = irmao_temporario(alvo, ::getpid());
    const int fd = ::open(irmao.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(texto_do_erro(errno));
    }
    if (auto r = preencher(fd, bytes); !r) {
        (void)::unlink(irmao.c_str());
        return r;
    }
    if (std::rename(irmao.c_str(), alvo.c_str()) != 0) {
        const int numero = errno;
        (void)::unlink(irmao.c_str());
        return std::unexpected(texto_do_erro(numero));
    }
    return {};
}

} // namespace vantorell
