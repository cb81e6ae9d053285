#include "plataforma/reinicio.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantorell {
namespace {

std::optional<pid_t> numero(std::string_view texto) {
    pid_t valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    if (erro != std::errc{} || fim != texto.data() + texto.size() || valor <= 0) {
        return std::nullopt;
    }
    return valor;
}

// The parent in /proc/{pid}/stat: the field after the state, which follows the last ")"
// (the command name in parentheses may hold anything, ")" included).
std::optional<pid_t> pai_de(pid_t pid) {
    const std::string caminho = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    char bloco[1024];
    ssize_t n = -1;
    do {
        n = ::read(fd, bloco, sizeof bloco);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) {
        return std::nullopt;
    }
    const std::string_view texto(bloco, static_cast<std::size_t>(n));
    const auto fecha = texto.rfind(')');
    if (fecha == std::string_view::npos || fecha + 4 >= texto.size()) {
        return std::nullopt;
    }
    std::string_view resto = texto.substr(fecha + 4); // ") S " then the parent
    resto = resto.substr(0, resto.find(' '));
    return numero(resto);
}

// Children of any of this process's threads name the process as their parent.
std::vector<pid_t> filhos() {
    std::vector<pid_t> encontrados;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return encontrados;
    }
    const pid_t eu = ::getpid();
    while (const dirent* e = ::readdir(proc)) {
        const auto pid = numero(e->d_name);
        if (pid && *pid != eu && pai_de(*pid) == eu) {
            encontrados.push_back(*pid);
        }
    }
    ::closedir(proc);
    return encontrados;
}

// A child held by a pidfd: signals and the wait reach that very process even when its id
// has been reaped by someone else (GLib's child watch) and given to another.
struct Filho {
    int pidfd = -1;
    bool acabou = false;
};

// Through syscall(2): this C library declares its wrappers without C linkage for C++.
int abrir_pidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

void sinalizar(const Filho& f, int sinal) {
    (void)::syscall(SYS_pidfd_send_signal, f.pidfd, sinal, nullptr, 0U);
}

// True once the child is reaped here, or was reaped by another waiter.
bool recolher(Filho& f, bool esperar) {
    siginfo_t info{};
    const int opcoes = WEXITED | (esperar ? 0 : WNOHANG);
    int r = -1;
    do {
        r = ::waitid(P_PIDFD, static_cast<id_t>(f.pidfd), &info, opcoes);
    } while (r < 0 && errno == EINTR);
    f.acabou = r < 0 || info.si_pid != 0;
    return f.acabou;
}

} // namespace

void encerrar_processos_filhos(std::chrono::milliseconds carencia) {
    // A few rounds: the web engine may start a new helper when it sees one end.
    for (int rodada = 0; rodada < 4; ++rodada) {
        std::vector<Filho> grupo;
        for (const pid_t pid : filhos()) {
            const Filho f{abrir_pidfd(pid)};
            if (f.pidfd < 0) {
                continue;
            }
            // Still ours now that the pidfd pins it: the id was not reaped and reused between.
            if (pai_de(pid) != ::getpid()) {
                ::close(f.pidfd);
                continue;
            }
            sinalizar(f, SIGTERM);
            grupo.push_back(f);
        }
        if (grupo.empty()) {
            return;
        }
        const auto prazo = std::chrono::steady_clock::now() + carencia;
        for (;;) {
            bool todos = true;
            for (Filho& f : grupo) {
                todos = (f.acabou || recolher(f, false)) && todos;
            }
            if (todos || std::chrono::steady_clock::now() >= prazo) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (Filho& f : grupo) {
            if (!f.acabou) {
                sinalizar(f, SIGKILL);
                (void)recolher(f, true);
            }
            ::close(f.pidfd);
        }
    }
}

void fechar_descritores_ao_executar() {
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    // A kernel without the flag: one by one, as /proc lists them.
    DIR* pasta = ::opendir("/proc/self/fd");
    if (pasta == nullptr) {
        return;
    }
    while (const dirent* e = ::readdir(pasta)) {
        const auto fd = numero(e->d_name);
        if (fd && *fd > STDERR_FILENO) {
            const int marcas = ::fcntl(*fd, F_GETFD);
            if (marcas >= 0) {
                (void)::fcntl(*fd, F_SETFD, marcas | FD_CLOEXEC);
            }
        }
    }
    ::closedir(pasta);
}

} // namespace vantorell
