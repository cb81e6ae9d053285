#include "plataforma/programas.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vantorell {
namespace {

using Relogio = std::chrono::steady_clock;

// After the child has ended, output still held open by something it started is awaited at
// most this long before that process group is killed.
constexpr std::chrono::milliseconds kEsperaAposFim{1'000};

std::string texto_do_erro(int erro) {
    return std::system_category().message(erro);
}

class Descritor {
public:
    Descritor() = default;
    explicit Descritor(int fd) : fd_(fd) {}
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
    Descritor& operator=(Descritor&& outro) noexcept {
        if (this != &outro) {
            fechar();
            fd_ = std::exchange(outro.fd_, -1);
        }
        return *this;
    }
    ~Descritor() { fechar(); }
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] bool aberto() const { return fd_ >= 0; }
    void fechar() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// A pipe whose ends both close on exec; the child's ends reach it through dup2 only. Ends are
// kept above the three standard descriptors so that dup2 onto 0, 1 or 2 always copies.
[[nodiscard]] bool criar_cano(Descritor& leitura, Descritor& escrita) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    for (int& fd : fds) {
        if (fd <= STDERR_FILENO) {
            const int novo = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(fd);
            fd = novo;
        }
    }
    leitura = Descritor(fds[0]);
    escrita = Descritor(fds[1]);
    return leitura.aberto() && escrita.aberto();
}

void sem_bloqueio(const Descritor& d) {
    const int flags = ::fcntl(d.fd(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(d.fd(), F_SETFL, flags | O_NONBLOCK);
    }
}

// Keeps SIGPIPE from the calling thread while it writes to a child that may have closed its
// input; a pending one is taken away before the mask is given back.
class SemSigpipe {
public:
    SemSigpipe() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        sigset_t pendentes;
        sigpending(&pendentes);
        ja_pendente_ = sigismember(&pendentes, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &anterior_);
    }
    SemSigpipe(const SemSigpipe&) = delete;
    SemSigpipe& operator=(const SemSigpipe&) = delete;
    ~SemSigpipe() {
        if (!ja_pendente_) {
            const timespec zero{};
            while (sigtimedwait(&sigpipe_, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &anterior_, nullptr);
    }

private:
    sigset_t sigpipe_{};
    sigset_t anterior_{};
    bool ja_pendente_ = false;
};

struct Saida {
    Descritor d;
    std::string* destino = nullptr;
};

class ProgramasPosix final : public Programas {
public:
    std::expected<ResultadoPrograma, FalhaPrograma> executar(const PedidoPrograma& pedido) override;
};

std::expected<ResultadoPrograma, FalhaPrograma>
ProgramasPosix::executar(const PedidoPrograma& pedido) {
    const auto falha = [](CodigoFalhaPrograma codigo, std::string descricao) {
        return std::unexpected(FalhaPrograma{codigo, std::move(descricao)});
    };

    Descritor saida_leitura;
    Descritor saida_escrita;
    Descritor erros_leitura;
    Descritor erros_escrita;
    Descritor entrada_leitura;
    Descritor entrada_escrita;
    if (!criar_cano(saida_leitura, saida_escrita) || !criar_cano(erros_leitura, erros_escrita)) {
        return falha(CodigoFalhaPrograma::nao_iniciou, "pipe: " + texto_do_erro(errno));
    }
    if (pedido.entrada) {
        if (!criar_cano(entrada_leitura, entrada_escrita)) {
            return falha(CodigoFalhaPrograma::nao_iniciou, "pipe: " + texto_do_erro(errno));
        }
    } else {
        entrada_leitura = Descritor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!entrada_leitura.aberto() || entrada_leitura.fd() <= STDERR_FILENO) {
            return falha(CodigoFalhaPrograma::nao_iniciou, "/dev/null: " + texto_do_erro(errno));
        }
    }

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, entrada_leitura.fd(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&acoes, saida_escrita.fd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&acoes, erros_escrita.fd(), STDERR_FILENO);
    // Descriptors this process inherited without close-on-exec stay out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&acoes, STDERR_FILENO + 1);

    // The child leads a process group of its own, so a kill reaches whatever it started; it
    // starts with no signal blocked and every signal at its default action.
    posix_spawnattr_t atributos;
    posix_spawnattr_init(&atributos);
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                             POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&atributos, 0);
    sigset_t vazio;
    sigset_t todos;
    sigemptyset(&vazio);
    sigfillset(&todos);
    sigdelset(&todos, SIGKILL);
    sigdelset(&todos, SIGSTOP);
    posix_spawnattr_setsigmask(&atributos, &vazio);
    posix_spawnattr_setsigdefault(&atributos, &todos);

    const std::string caminho = pedido.executavel.string();
    std::vector<std::string> textos;
    textos.reserve(pedido.argumentos.size() + 1);
    textos.push_back(caminho);
    textos.insert(textos.end(), pedido.argumentos.begin(), pedido.argumentos.end());
    std::vector<char*> argv;
    argv.reserve(textos.size() + 1);
    for (std::string& t : textos) {
        argv.push_back(t.data());
    }
    argv.push_back(nullptr);

    const SemSigpipe sem_sigpipe;
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, caminho.c_str(), &acoes, &atributos, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    posix_spawnattr_destroy(&atributos);
    entrada_leitura.fechar();
    saida_escrita.fechar();
    erros_escrita.fechar();
    if (r != 0) {
        return falha(CodigoFalhaPrograma::nao_iniciou, caminho + ": " + texto_do_erro(r));
    }

    ResultadoPrograma resultado;
    std::array<Saida, 2> saidas{Saida{std::move(saida_leitura), &resultado.saida},
                                Saida{std::move(erros_leitura), &resultado.erros}};
    for (const Saida& s : saidas) {
        sem_bloqueio(s.d);
    }
    std::size_t escritos = 0;
    if (entrada_escrita.aberto()) {
        sem_bloqueio(entrada_escrita);
        if (pedido.entrada->empty()) {
            entrada_escrita.fechar();
        }
    }
    // Where the kernel offers it, a descriptor that becomes readable when the child ends;
    // otherwise the loop looks every few milliseconds.
    const Descritor fd_do_processo(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    const auto prazo = Relogio::now() + pedido.limite;
    auto prazo_das_saidas = prazo;
    bool terminou = false;
    siginfo_t info{};
    std::array<char, 65536> bloco{};

    const auto olhar_o_filho = [&] {
        siginfo_t i{};
        // WNOWAIT leaves the child a zombie, so its process id (and group id) cannot be
        // taken by another process before the group is killed and the child reaped below.
        if (::waitid(P_PID, static_cast<id_t>(pid), &i, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            i.si_pid == pid) {
            info = i;
            terminou = true;
            prazo_das_saidas = std::min(prazo, Relogio::now() + kEsperaAposFim);
        }
    };

    while (true) {
        if (!terminou) {
            olhar_o_filho();
        }
        const bool saidas_fechadas =
            std::ranges::none_of(saidas, [](const Saida& s) { return s.d.aberto(); });
        if (terminou && saidas_fechadas) {
            break;
        }
        const auto agora = Relogio::now();
        if (agora >= (terminou ? prazo_das_saidas : prazo)) {
            break;
        }
        std::vector<pollfd> fds;
        std::vector<int> papel; // 0, 1: the outputs; 2: the input; 3: the child
        for (int i = 0; i < 2; ++i) {
            if (saidas[i].d.aberto()) {
                fds.push_back({saidas[i].d.fd(), POLLIN, 0});
                papel.push_back(i);
            }
        }
        if (entrada_escrita.aberto()) {
            fds.push_back({entrada_escrita.fd(), POLLOUT, 0});
            papel.push_back(2);
        }
        if (!terminou && fd_do_processo.aberto()) {
            fds.push_back({fd_do_processo.fd(), POLLIN, 0});
            papel.push_back(3);
        }
        auto espera = std::chrono::ceil<std::chrono::milliseconds>(
            (terminou ? prazo_das_saidas : prazo) - agora);
        if (!terminou && !fd_do_processo.aberto()) {
            espera = std::min(espera, std::chrono::milliseconds{10});
        }
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(espera.count()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) {
                continue;
            }
            if (papel[k] < 2) {
                Saida& s = saidas[static_cast<std::size_t>(papel[k])];
                const ssize_t lidos = ::read(s.d.fd(), bloco.data(), bloco.size());
                if (lidos > 0) {
                    const std::size_t cabe =
                        pedido.limite_saida - std::min(pedido.limite_saida, s.destino->size());
                    const auto u = static_cast<std::size_t>(lidos);
                    s.destino->append(bloco.data(), std::min(cabe, u));
                    if (u > cabe) {
                        resultado.saida_cortada = true;
                    }
                } else if (lidos == 0 || (errno != EAGAIN && errno != EINTR)) {
                    s.d.fechar();
                }
            } else if (papel[k] == 2) {
                const std::string& texto = *pedido.entrada;
                const ssize_t w =
                    ::write(entrada_escrita.fd(), texto.data() + escritos, texto.size() - escritos);
                if (w > 0) {
                    escritos += static_cast<std::size_t>(w);
                    if (escritos == texto.size()) {
                        entrada_escrita.fechar();
                    }
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    // The child closed its input (EPIPE): what it did not read, it did not want.
                    entrada_escrita.fechar();
                }
            }
            // The child's descriptor only wakes the loop; the look happens at its top.
        }
    }

    // On a time-out, or when something the child started still holds its output, the group
    // goes; the child, a zombie at most, keeps the group's id reserved until it is reaped.
    const bool saidas_fechadas =
        std::ranges::none_of(saidas, [](const Saida& s) { return s.d.aberto(); });
    if (!terminou || !saidas_fechadas) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
    if (!terminou) {
        return falha(CodigoFalhaPrograma::tempo_esgotado,
                     caminho + ": no end within " + std::to_string(pedido.limite.count()) + " ms");
    }
    if (info.si_code == CLD_EXITED) {
        resultado.codigo_saida = info.si_status;
    } else {
        resultado.sinal = info.si_status;
    }
    return resultado;
}

} // namespace

std::unique_ptr<Programas> criar_programas_do_sistema() {
    return std::make_unique<ProgramasPosix>();
}

} // namespace vantorell
