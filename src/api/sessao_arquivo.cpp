/*
 * Reads a bounded prefix of a file, and replaces a file whole through POSIX calls so that the
 * system's reason for a failure can be reported. The writer keeps the first errno in `falha`;
 * flush and rename run only while it is zero, and the target is untouched until the rename.
 */
#include "api/sessao_arquivo.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace vantorell {
namespace {

std::string erro_do_sistema(std::string_view passo, int numero) {
    return std::string(passo) + ": " + std::strerror(numero);
}

} // namespace

std::optional<std::string> ler_inicio_do_arquivo(const std::filesystem::path& caminho,
                                                 std::size_t limite) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) {
        return std::nullopt;
    }
    std::string conteudo(limite, '\0');
    f.read(conteudo.data(), static_cast<std::streamsize>(limite));
    // A file shorter than `limite` sets the eof and fail bits, which is no error here; gcount then
    // trims the buffer.
    if (f.bad()) {
        return std::nullopt;
    }
    conteudo.resize(static_cast<std::size_t>(f.gcount()));
    return conteudo;
}

std::expected<void, std::string> gravar_arquivo_inteiro(const std::filesystem::path& caminho,
                                                        std::string_view conteudo) {
    std::filesystem::path irmao = caminho;
    // With pid 412, "sessao.bin" gives "sessao.tmp-412" in the same folder, so the rename stays
    // within one directory.
    irmao.replace_extension("tmp-" + std::to_string(::getpid()));
    const int fd =
        ::open(irmao.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return std::unexpected(erro_do_sistema(irmao.string(), errno));
    }
    std::string_view resto = conteudo;
    int falha = 0;
    while (!resto.empty()) {
        const ssize_t n = ::write(fd, resto.data(), resto.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            falha = errno;
            break;
        }
        resto.remove_prefix(static_cast<std::size_t>(n));
    }
    // Flushed before the rename, so the target's name never leads to contents still waiting to
    // reach the disk.
    if (falha == 0 && ::fsync(fd) != 0) {
        falha = errno;
    }
    // Runs after a failed write too, to release the descriptor; the earlier errno wins.
    if (::close(fd) != 0 && falha == 0) {
        falha = errno;
    }
    if (falha == 0 && ::rename(irmao.c_str(), caminho.c_str()) != 0) {
        falha = errno;
    }
    if (falha != 0) {
        ::unlink(irmao.c_str());
        return std::unexpected(erro_do_sistema(caminho.string(), falha));
    }
    return {};
}

} // namespace vantorell
