// The restart replaces the process by a fresh start of the same program with the same
// arguments. The test runs a child of this executable that opens the window and restarts
// from the setup hook; its second life writes down what it was started with.
#include "apoio/home_temporario.hpp"
#include "plataforma/gtk/casca_gtk.hpp"
#include "reinicio.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantorell::teste {

int vida_de_reinicio(const std::filesystem::path& pasta, int argc, char** argv) {
    const auto primeira = pasta / "primeira";
    if (std::filesystem::exists(primeira)) {
        std::string args;
        for (int i = 0; i < argc; ++i) {
            args += std::string(argv[i]) + "\n";
        }
        escrever_arquivo(pasta / "segunda", std::to_string(getpid()) + "\n" + args);
        return 0;
    }
    escrever_arquivo(primeira, std::to_string(getpid()) + "\n");
    Configuracao config;
    config.endereco_do_site = "https://site.example";
    config.endereco_local = "http://localhost:3100";
    const ContextoCasca contexto = contexto_gerado(config);
    GanchosCasca ganchos;
    ganchos.preparar = [](Casca& casca) {
        casca.reiniciar();
    };
    const int status = executar_casca(contexto, std::move(ganchos));
    return status == 0 ? 3 : status; // only reached when the restart failed
}

namespace {

TEST(Reinicio, RecomecaOMesmoProgramaComOsMesmosArgumentos) {
    PastaTemporaria pasta;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {exe, "--reinicio", pasta.caminho().string(), "a b", ""};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t filho = -1;
    ASSERT_EQ(posix_spawn(&filho, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    int status = -1;
    bool terminou = false;
    for (int i = 0; i < 1200 && !terminou; ++i) {
        terminou = waitpid(filho, &status, WNOHANG) == filho;
        if (!terminou) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!terminou) {
        kill(filho, SIGKILL);
        waitpid(filho, &status, 0);
        FAIL() << "o filho não terminou";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto primeira = ler_arquivo(pasta.caminho() / "primeira");
    const auto segunda = ler_arquivo(pasta.caminho() / "segunda");
    ASSERT_TRUE(primeira && segunda);
    // Same process (the program was replaced, not started beside), same arguments.
    EXPECT_EQ(*segunda,
              *primeira + exe + "\n--reinicio\n" + pasta.caminho().string() + "\na b\n\n");
}

} // namespace
} // namespace vantorell::teste
