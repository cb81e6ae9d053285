#include "local/pastas.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

bool pasta_propria(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens `nome` inside the open folder `pai`, creating it 0700 when missing; -1 unless it is
// a real folder of ours. lstat first (a link is refused unopened), then fstat of what was
// opened, so a swap between the two is caught too.
int abrir_pasta_propria(int pai, const char* nome) {
    if (::mkdirat(pai, nome, 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    struct stat antes {};
    if (::fstatat(pai, nome, &antes, AT_SYMLINK_NOFOLLOW) != 0 || !pasta_propria(antes)) {
        return -1;
    }
    const int fd = ::openat(pai, nome, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat aberta {};
    if (::fstat(fd, &aberta) != 0 || !pasta_propria(aberta) || aberta.st_dev != antes.st_dev ||
        aberta.st_ino != antes.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct PastaTemporariaDoProcesso {
    std::mutex trava;
    std::filesystem::path pasta = "/tmp";
};

PastaTemporariaDoProcesso& pasta_temporaria_do_processo() {
    static PastaTemporariaDoProcesso valor;
    return valor;
}

} // namespace

std::optional<std::filesystem::path> pasta_home() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(home);
}

std::filesystem::path pasta_temporaria() {
    auto& atual = pasta_temporaria_do_processo();
    const std::lock_guard guarda(atual.trava);
    return atual.pasta;
}

void usar_pasta_temporaria(std::filesystem::path pasta) {
    auto& atual = pasta_temporaria_do_processo();
    const std::lock_guard guarda(atual.trava);
    atual.pasta = pasta.empty() ? std::filesystem::path("/tmp") : std::move(pasta);
}

std::optional<std::filesystem::path> pasta_application_support() {
    auto home = pasta_home();
    if (!home) {
        return std::nullopt;
    }
    return *home / "Library" / "Application Support";
}

std::optional<std::filesystem::path> pasta_propria_sob(const std::filesystem::path& base) {
    int pai = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pai < 0) {
        return std::nullopt;
    }
    for (const char* nome : std::array{"Vantorell", "App"}) {
        const int filho = abrir_pasta_propria(pai, nome);
        ::close(pai);
        if (filho < 0) {
            return std::nullopt;
        }
        pai = filho;
    }
    ::close(pai);
    // Both levels are ours and closed to others, so the path keeps naming these folders.
    return base / "Vantorell" / "App";
}

std::filesystem::path pasta_do_app_sem_home() {
    return pasta_propria_sob(pasta_temporaria()).value_or(kPastaInutilizavel);
}

} // namespace vantorell
