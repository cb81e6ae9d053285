/*
 * A permit stands for the in-process semaphore and, when a file was set, an flock on it. tentar
 * takes the semaphore first and the file second; devolver closes the file before releasing the
 * semaphore, so the next taker here does not try the file too early. A permit points into its
 * gate, which must therefore outlive it.
 */
#include "lib/portao.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace vantorell {

PermissaoOperacao::PermissaoOperacao(PermissaoOperacao&& outra) noexcept
    : semaforo_(std::exchange(outra.semaforo_, nullptr)),
      ocupado_(std::exchange(outra.ocupado_, nullptr)),
      descritor_(std::exchange(outra.descritor_, -1)) {}

PermissaoOperacao& PermissaoOperacao::operator=(PermissaoOperacao&& outra) noexcept {
    if (this != &outra) {
        // The permit held so far must go back first, or overwriting the pointers would lose its
        // release.
        devolver();
        semaforo_ = std::exchange(outra.semaforo_, nullptr);
        ocupado_ = std::exchange(outra.ocupado_, nullptr);
        descritor_ = std::exchange(outra.descritor_, -1);
    }
    return *this;
}

PermissaoOperacao::~PermissaoOperacao() {
    devolver();
}

void PermissaoOperacao::devolver() noexcept {
    // Releasing a binary semaphore twice is undefined; the pointer is the "still owed" mark.
    if (std::binary_semaphore* s = std::exchange(semaforo_, nullptr)) {
        if (const int fd = std::exchange(descritor_, -1); fd >= 0) {
            (void)::close(fd); // ends the flock
        }
        // Cleared before the release: afterwards another thread could already have set the flag,
        // and a late false would hide its permit.
        if (std::atomic<bool>* o = std::exchange(ocupado_, nullptr)) {
            o->store(false);
        }
        s->release();
    }
}

void PortaoOperacao::partilhar_em(std::filesystem::path arquivo) {
    arquivo_ = std::move(arquivo);
}

std::optional<PermissaoOperacao> PortaoOperacao::tentar() {
    if (!semaforo_.try_acquire()) {
        return std::nullopt;
    }
    int fd = -1;
    if (arquivo_) {
        std::error_code ec;
        std::filesystem::create_directories(arquivo_->parent_path(), ec);
        fd =
            ::open(arquivo_->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is read before close can change it. Only a lock held elsewhere refuses the
            // permit; any other flock failure goes on without a file.
            const bool outro_processo = errno == EWOULDBLOCK;
            (void)::close(fd);
            fd = -1;
            if (outro_processo) {
                // No permit object exists yet to give the semaphore back.
                semaforo_.release();
                return std::nullopt;
            }
        }
    }
    ocupado_.store(true);
    return PermissaoOperacao(semaforo_, ocupado_, fd);
}

} // namespace vantorell
