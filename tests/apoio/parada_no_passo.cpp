/*
 * Forks a child that runs the operation with a hook on its file steps, and reads through a pipe
 * how far it got. At the fatal step the hook writes "MORTO:" and the step's name and kills its own
 * process; an operation that runs to its end writes "FIM:" and its answer. The parent reads until
 * end of file, reaps the child, and trusts neither text nor wait status alone. The walker repeats
 * this with n rising by one, laying the folders out afresh before each run and having the remains
 * checked after each death.
 */
#include "apoio/parada_no_passo.hpp"

#include "comum/passo_de_arquivo.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorell::teste {

namespace {

// The child's own counters; set once after the fork, before the operation starts.
std::size_t passos_feitos = 0;
// Compared after the counter is raised, so 1 means the first step and 0 stops at none.
std::size_t passo_fatal = 0;
int tubo_do_filho = -1;

// A pipe may take only part of the text, hence the loop. An error other than EINTR ends it
// silently, and the parent then judges by what did arrive.
void escrever(int fd, std::string_view texto) {
    while (!texto.empty()) {
        const ssize_t n = ::write(fd, texto.data(), texto.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        texto.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The text goes out before the kill because nothing runs after SIGKILL; bytes already in the pipe
// outlive their writer.
void ao_passo(const char* passo) {
    if (++passos_feitos == passo_fatal) {
        escrever(tubo_do_filho, "MORTO:");
        escrever(tubo_do_filho, passo);
        ::kill(::getpid(), SIGKILL);
    }
}

// Bounds each wait for data, not the whole run: the count restarts with every poll.
constexpr int limite_ms = 60000;

} // namespace

DesfechoDaParada rodar_ate_o_passo(std::size_t n, const std::function<std::string()>& operacao) {
    DesfechoDaParada desfecho;
    int tubo[2];
    // With O_CLOEXEC a program executed by the operation does not inherit the write end, which
    // would hold back the end of file the parent waits for.
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        desfecho.relato = "pipe: " + std::string(std::strerror(errno));
        return desfecho;
    }
    // Text still buffered would be copied into the child and could come out twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(tubo[0]);
        ::close(tubo[1]);
        desfecho.relato = "fork: " + std::string(std::strerror(errno));
        return desfecho;
    }
    if (pid == 0) {
        ::close(tubo[0]);
        tubo_do_filho = tubo[1];
        passos_feitos = 0;
        passo_fatal = n;
        // Set after the fork, so the parent's own file steps are neither counted nor killed.
        gancho_passo_de_arquivo = &ao_passo;
        const std::string relato = operacao();
        gancho_passo_de_arquivo = nullptr;
        // Written before _exit, which skips the exit handlers and static destructors inherited
        // from the parent.
        escrever(tubo[1], "FIM:" + relato);
        ::_exit(0);
    }
    ::close(tubo[1]);
    // The parent's copy of the write end is closed by now; were it open, read would never report
    // end of file.
    std::string lido;
    for (;;) {
        pollfd p{tubo[0], POLLIN, 0};
        const int pronto = ::poll(&p, 1, limite_ms);
        if (pronto <= 0) {
            if (pronto < 0 && errno == EINTR) {
                continue;
            }
            ::kill(pid, SIGKILL); // hung: the test reports it below
            break;
        }
        char bloco[4096];
        const ssize_t r = ::read(tubo[0], bloco, sizeof bloco);
        if (r > 0) {
            lido.append(bloco, static_cast<std::size_t>(r));
        } else if (r == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(tubo[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Both signs are needed: a child killed at the time limit also shows SIGKILL, but without the
    // prefix, and falls to the last branch.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && lido.starts_with("MORTO:")) {
        desfecho.morto = true;
        desfecho.passo = lido.substr(6);
    } else if (WIFEXITED(status) && lido.starts_with("FIM:")) {
        desfecho.relato = lido.substr(4);
    } else {
        desfecho.relato = "the child ended abnormally (status " + std::to_string(status) + ")";
    }
    return desfecho;
}

std::string Placar::resumo() const {
    std::string texto;
    for (const std::string& d : defeitos) {
        texto += d + "\n";
    }
    return texto;
}

Placar percorrer_pontos_de_parada(
    std::string_view nome, const std::function<void()>& preparar,
    const std::function<std::string()>& operacao,
    const std::function<std::vector<std::string>(const DesfechoDaParada&)>& conferir) {
    Placar placar;
    // A bound that no operation here comes near: a step counter that never ends is a fault.
    constexpr std::size_t maximo = 2000;
    for (std::size_t n = 1; n <= maximo; ++n) {
        preparar();
        const DesfechoDaParada desfecho = rodar_ate_o_passo(n, operacao);
        if (!desfecho.morto) {
            break;
        }
        // Counts deaths only: an operation of 3 steps dies at n = 1, 2 and 3, outlives n = 4, and
        // leaves 3 here.
        ++placar.pontos;
        const std::vector<std::string> problemas = conferir(desfecho);
        if (!problemas.empty()) {
            // Raised once per point, however many problems it has; `defeitos` gets a line for
            // each.
            ++placar.quebradas;
            for (const std::string& p : problemas) {
                placar.defeitos.push_back("passo " + std::to_string(n) + " (" + desfecho.passo +
                                          "): " + p);
            }
        }
    }
    std::printf("pontos de parada %.*s: tentados=%zu quebrados=%zu\n",
                static_cast<int>(nome.size()), nome.data(), placar.pontos, placar.quebradas);
    std::fflush(stdout);
    return placar;
}

bool sobra_de_gravacao(std::string_view caminho) {
    const auto tmp = caminho.rfind(".tmp-");
    // 5 is the length of ".tmp-" and 16 that of the digits: "fila.tmp-0123456789abcdef" has 25
    // characters with the mark at 4, and 25 - 4 = 21.
    if (tmp == std::string_view::npos || caminho.size() - tmp != 5 + 16) {
        return false;
    }
    return caminho.find_first_not_of("0123456789abcdef", tmp + 5) == std::string_view::npos;
}

// Compares membership only, so order and repeats go unnoticed. Expected {a, b} against seen {b, c}
// gives " +c -a"; equal sets give an empty text.
std::string diferencas(const std::vector<std::string>& esperado,
                       const std::vector<std::string>& visto) {
    std::string texto;
    for (const auto& p : visto) {
        if (std::find(esperado.begin(), esperado.end(), p) == esperado.end()) {
            texto += " +";
            texto += p;
        }
    }
    for (const auto& p : esperado) {
        if (std::find(visto.begin(), visto.end(), p) == visto.end()) {
            texto += " -";
            texto += p;
        }
    }
    return texto;
}

} // namespace vantorell::teste
