/*
 * Spawns a program with a rebuilt environment and reduces its wait status to one int. The `argv`
 * and `envp` arrays only borrow from the string vectors.
 */
#include "apoio/executar_com_home.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>

extern char** environ;

namespace vantorell::teste {

int executar_com_home(std::vector<std::string> argumentos, const std::filesystem::path& home,
                      bool com_tela) {
    std::vector<char*> argv;
    for (auto& a : argumentos) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> ambiente{"HOME=" + home.string()};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view variavel(*e);
        if (variavel.starts_with("HOME=") || (!com_tela && variavel.starts_with("DISPLAY="))) {
            continue;
        }
        ambiente.emplace_back(*e);
    }
    // Pointers are taken once `ambiente` is complete, since growing it could move the strings and
    // leave them dangling.
    std::vector<char*> envp;
    for (auto& e : ambiente) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    // `argv[0]` is used as a path, with no PATH search, so `argumentos` must not be empty.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "não iniciou " << argv[0];
        return -1;
    }
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
    // Exit status 3 returns 3; death by a signal returns -1.
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

} // namespace vantorell::teste
