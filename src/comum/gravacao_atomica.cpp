/*
 * Replaces a file's content through a temporary sibling in the same folder, so the final rename
 * stays within one directory. The order carries the guarantee: the sibling is created exclusively,
 * filled, flushed and closed, then renamed over the target, and last the folder is flushed. A
 * failure before the rename leaves the target's old content in place. The source of the draws is a
 * parameter, and the plain entry point passes the system's random numbers.
 */
#include "comum/gravacao_atomica.hpp"

#include "comum/passo_de_arquivo.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <system_error>
#include <unistd.h>

namespace vantorell {
namespace {

// Draws for one write before giving up; only a planted flood of names can use them all.
constexpr int kTentativasDeIrmao = 16;

std::string texto_do_erro(int numero) {
    return std::system_category().message(numero) + " (os error " + std::to_string(numero) + ")";
}

// Repeats until all 8 bytes are filled, since getrandom may return fewer or be interrupted. The
// process id is mixed into the upper half, so the name still varies between processes if no random
// bytes came.
std::uint64_t sorteio_do_sistema() {
    std::uint64_t valor = 0;
    auto* p = reinterpret_cast<unsigned char*>(&valor);
    std::size_t feito = 0;
    while (feito < sizeof valor) {
        const ssize_t n = ::getrandom(p + feito, sizeof valor - feito, 0);
        if (n > 0) {
            feito += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break; // the kernel has no random source; the name falls back to fewer bits
        }
    }
    return valor ^ (static_cast<std::uint64_t>(::getpid()) << 32);
}

// One write may take only part of the bytes, so the loop resumes after those accepted. A result of
// 0 is reported as EIO, otherwise the loop could spin forever.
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
    // The descriptor is closed even after a failed write or flush, but a close error is reported
    // only when nothing failed earlier.
    if (::close(fd) != 0 && escrito) {
        escrito = std::unexpected(texto_do_erro(errno));
    }
    return escrito;
}

// Makes the rename itself durable; a folder that cannot be flushed does not undo the write.
void sincronizar_pasta(const std::filesystem::path& pasta) {
    // A target without a folder part has an empty parent path, which means the current directory.
    const int fd = ::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::filesystem::path irmao_temporario(const std::filesystem::path& alvo, std::uint64_t sorteio) {
    static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string sufixo = "tmp-";
    // Takes four bits at a time from the top, so leading zeros are kept and the suffix has a fixed
    // length.
    for (int deslocamento = 60; deslocamento >= 0; deslocamento -= 4) {
        sufixo += kHex[(sorteio >> deslocamento) & 0xF];
    }
    std::filesystem::path irmao = alvo;
    irmao.replace_extension(sufixo);
    return irmao;
}

std::expected<void, std::string>
gravar_atomico_sorteando(const std::filesystem::path& alvo, std::string_view bytes,
                         const std::function<std::uint64_t()>& sortear) {
    // A bare file name has no parent to create. Folders that already exist are not an error.
    if (alvo.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(alvo.parent_path(), ec);
        if (ec) {
            return std::unexpected(texto_do_erro(ec.value()));
        }
    }
    std::filesystem::path irmao;
    int fd = -1;
    for (int tentativa = 0; tentativa < kTentativasDeIrmao && fd < 0; ++tentativa) {
        irmao = irmao_temporario(alvo, sortear());
        // O_EXCL makes creation fail with EEXIST if anything has this name, a link included. Only
        // that error leads to another draw; any other, such as a missing permission, would only
        // repeat and is returned at once.
        fd = ::open(irmao.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return std::unexpected(texto_do_erro(errno));
        }
    }
    if (fd < 0) {
        return std::unexpected(texto_do_erro(EEXIST));
    }
    // From here the sibling is ours: every failure removes it.
    if (auto r = preencher(fd, bytes); !r) {
        (void)::unlink(irmao.c_str());
        return r;
    }
    // Reached only with the content flushed and the descriptor closed. Renaming earlier could
    // leave the target name on incomplete data after a crash.
    passo_de_arquivo_feito("gravar");
    if (std::rename(irmao.c_str(), alvo.c_str()) != 0) {
        // Saved first because unlink may overwrite errno.
        const int numero = errno;
        (void)::unlink(irmao.c_str());
        return std::unexpected(texto_do_erro(numero));
    }
    passo_de_arquivo_feito("renomear");
    sincronizar_pasta(alvo.parent_path());
    return {};
}

std::expected<void, std::string> gravar_atomico(const std::filesystem::path& alvo,
                                                std::string_view bytes) {
    return gravar_atomico_sorteando(alvo, bytes, sorteio_do_sistema);
}

} // namespace vantorell
