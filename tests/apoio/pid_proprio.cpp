#include "apoio/pid_proprio.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <string_view>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vantorell::teste {
namespace {

// Set in the run inside the namespace, whose first process it is.
constexpr const char* kMarca = "VANTORELL_PID_PROPRIO=1";
// Exit codes of the namespace's first process before the test could start.
constexpr int kSemMontagem = 120;
constexpr int kSemExec = 121;

struct Partida {
    const char* programa;
    char* const* argv;
    char* const* envp;
};

// In the new namespaces: a private mount table, a /proc of this namespace, then the test
// program. Only system calls here: this is a copy of a process that may run other threads.
int partir(void* dados) {
    const auto* p = static_cast<const Partida*>(dados);
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL); // the namespace ends with the test that waits
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        ::_exit(kSemMontagem);
    }
    ::execve(p->programa, p->argv, p->envp);
    ::_exit(kSemExec);
}

} // namespace

NoPidProprio rodar_no_pid_proprio() {
    NoPidProprio r;
    const char* marca = std::getenv("VANTORELL_PID_PROPRIO");
    if (marca != nullptr && std::string_view(marca) == "1" && ::getpid() == 1) {
        r.aqui = true;
        return r;
    }
    const ::testing::TestInfo* teste = ::testing::UnitTest::GetInstance()->current_test_info();
    std::array<char, 4096> exe{};
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (teste == nullptr || n <= 0) {
        r.motivo = "the test program cannot run itself again";
        return r;
    }
    std::string programa(exe.data(), static_cast<std::size_t>(n));
    std::string filtro =
        std::string("--gtest_filter=") + teste->test_suite_name() + "." + teste->name();
    std::vector<char*> argv{programa.data(), filtro.data(), nullptr};
    std::string marcada = kMarca;
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with("VANTORELL_PID_PROPRIO=")) {
            envp.push_back(*e);
        }
    }
    envp.push_back(marcada.data());
    envp.push_back(nullptr);

    const Partida partida{programa.c_str(), argv.data(), envp.data()};
    std::vector<char> pilha(std::size_t{256} * 1024);
    const pid_t filho =
        ::clone(partir, pilha.data() + pilha.size(), CLONE_NEWPID | CLONE_NEWNS | SIGCHLD,
                const_cast<Partida*>(&partida));
    if (filho < 0) {
        r.motivo = std::string("no PID namespace on this machine: ") + std::strerror(errno);
        return r;
    }
    int estado = 0;
    while (::waitpid(filho, &estado, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(estado) && WEXITSTATUS(estado) == kSemMontagem) {
        r.motivo = "no /proc of its own can be mounted on this machine";
        return r;
    }
    r.passou = WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
    return r;
}

} // namespace vantorell::teste
