/*
 * Forks children for two uses: running a function under a time limit, and holding a file lock from
 * another process. In both, a pipe carries the child's answer to the parent. The parent kills a
 * child that overstays or is no longer needed, and waits for it so no zombie is left.
 */
#include "apoio/processo_filho.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorell::teste {

ResultadoFilho em_processo_filho(const std::function<std::string()>& corpo,
                                 std::chrono::milliseconds limite) {
    ResultadoFilho resultado;
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        return resultado;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(tubo[0]);
        ::close(tubo[1]);
        return resultado;
    }
    if (pid == 0) {
        ::close(tubo[0]);
        const std::string relato = corpo();
        std::size_t feito = 0;
        // A write to a pipe may take only part of the text, so the loop goes on from where the
        // last one stopped.
        while (feito < relato.size()) {
            const ssize_t n = ::write(tubo[1], relato.data() + feito, relato.size() - feito);
            if (n <= 0) {
                break;
            }
            feito += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(tubo[1]);
    // One deadline covers both reading the text and waiting for the exit. The steady clock keeps
    // it unaffected by changes to the system time.
    const auto fim = std::chrono::steady_clock::now() + limite;
    bool aberto = true;
    while (aberto) {
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(
            fim - std::chrono::steady_clock::now());
        if (falta.count() <= 0) {
            break;
        }
        pollfd p{tubo[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the remaining time is
        // worked out again.
        if (::poll(&p, 1, static_cast<int>(falta.count())) <= 0) {
            continue;
        }
        char bloco[4096];
        const ssize_t n = ::read(tubo[0], bloco, sizeof bloco);
        if (n > 0) {
            resultado.relato.append(bloco, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            aberto = false;
        }
    }
    ::close(tubo[0]);
    int estado = 0;
    // Still open means the deadline passed before end of file. The text read so far is kept, with
    // `no_prazo` left false.
    if (aberto) {
        ::kill(pid, SIGKILL);
        (void)::waitpid(pid, &estado, 0);
        return resultado;
    }
    // The pipe closed: the child is ending (or handed the pipe on); wait for it in the time left.
    for (;;) {
        // WNOHANG makes this return at once while the child still runs, so the deadline can be
        // checked between tries.
        const pid_t r = ::waitpid(pid, &estado, WNOHANG);
        if (r == pid) {
            resultado.no_prazo = true;
            // A child ended by a signal has no exit status and gives -1, though it still counts as
            // in time.
            resultado.status = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
            return resultado;
        }
        if (std::chrono::steady_clock::now() >= fim) {
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, &estado, 0);
            return resultado;
        }
        ::usleep(5000);
    }
}

// The pipe serves as a handshake: the constructor returns only after the child has the lock or has
// failed. If another process holds the lock, flock blocks the child, and the constructor with it.
TravaDeOutroProcesso::TravaDeOutroProcesso(const std::string& caminho) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(tubo[0]);
        const int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
        if (::write(tubo[1], &ok, 1) != 1) {
            ::_exit(1);
        }
        // The lock lasts while the child keeps `fd` open, so the child just sleeps until it is
        // killed.
        for (;;) {
            ::pause();
        }
    }
    ::close(tubo[1]);
    // Stays '0' if the child ends without writing, so a missing answer counts as no lock.
    char ok = '0';
    if (pid_ > 0 && ::read(tubo[0], &ok, 1) == 1) {
        tomada_ = ok == '1';
    }
    ::close(tubo[0]);
}

// Waiting after the kill matters: once waitpid returns, the child's descriptor is closed and its
// lock is gone. Setting `pid_` to -1 lets the destructor call this again without signalling a
// process id that may have been reused.
void TravaDeOutroProcesso::soltar() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int estado = 0;
        (void)::waitpid(pid_, &estado, 0);
        pid_ = -1;
    }
    tomada_ = false;
}

TravaDeOutroProcesso::~TravaDeOutroProcesso() {
    soltar();
}

} // namespace vantorell::teste
