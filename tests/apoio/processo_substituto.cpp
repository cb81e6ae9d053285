/*
 * Copies /bin/sleep to a chosen path, spawns it there, and holds the caller until /proc shows the
 * wanted argv[0]. The constructor copies, spawns and polls, in that order, and the destructor
 * kills and reaps the pid it stored. Start failures go to parar, which aborts, so a finished
 * constructor means a child was started.
 */
#include "apoio/processo_substituto.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace vantorell::teste {
namespace {

[[noreturn]] void parar(const std::string& texto) {
    std::fprintf(stderr, "ProcessoSubstituto: %s\n", texto.c_str());
    std::abort();
}

// The kernel fills /proc/N/cmdline once exec has run; until then it shows the parent's.
void esperar_exec(pid_t pid, const std::string& argv0) {
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < prazo) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string conteudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Arguments in cmdline each end in NUL, so "/tmp/x\0300\0" gives "/tmp/x".
        if (conteudo.substr(0, conteudo.find('\0')) == argv0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    parar("the stand-in never showed its command line");
}

} // namespace

ProcessoSubstituto::ProcessoSubstituto(const std::filesystem::path& executavel, std::string argv0) {
    std::error_code erro;
    std::filesystem::create_directories(executavel.parent_path(), erro);
    // copy_file resets erro, so a folder that could not be made shows up as a failed copy.
    std::filesystem::copy_file("/bin/sleep", executavel,
                               std::filesystem::copy_options::overwrite_existing, erro);
    if (erro) {
        parar("copy to " + executavel.string() + ": " + erro.message());
    }
    if (argv0.empty()) {
        argv0 = executavel.string();
    }
    std::string segundos = "300";
    // These pointers look into argv0 and segundos, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv{argv0.data(), segundos.data(), nullptr};
    const std::string caminho = executavel.string();
    if (::posix_spawn(&pid_, caminho.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        parar("cannot start " + caminho);
    }
    esperar_exec(pid_, argv0);
}

ProcessoSubstituto::~ProcessoSubstituto() {
    // kill with the initial -1 would signal every process it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int estado = 0;
        ::waitpid(pid_, &estado, 0);
    }
}

} // namespace vantorell::teste
