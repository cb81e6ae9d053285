/*
 * Creates a file that lives only in memory and later seals its size and contents for good,
 * reporting errno as a system error on failure.
 */
#include "plataforma/arquivo_anonimo.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>

namespace vantorell {

std::expected<int, std::error_code> criar_arquivo_anonimo() {
    // Sealing must be allowed at creation, or F_ADD_SEALS fails later.
    const int descritor = ::memfd_create("pacote", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descritor < 0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    return descritor;
}

std::expected<void, std::error_code> lacrar_arquivo_anonimo(int descritor) {
    if (::fcntl(descritor, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) !=
        0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    return {};
}

} // namespace vantorell
