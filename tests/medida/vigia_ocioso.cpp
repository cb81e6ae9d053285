// The idle watcher for a given time: empty queue, no post-install records, real pauses and
// the real process listing, in a fresh temporary HOME. Prints the process's CPU time.
//   medida-vigia-ocioso SECONDS

#include "local/hosts.hpp"
#include "painel/vigia.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace vantorell;

// A shell with no page: events and window calls go nowhere.
class CascaMuda final : public Casca {
public:
    void emitir_texto(std::string_view, std::string) override {}
    void na_thread_principal(std::function<void()>) override {}
    Janela& janela() override { std::abort(); }
    void reiniciar() override {}
};

double segundos_de_cpu() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
           static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const int segundos = argc > 1 ? std::atoi(argv[1]) : 60;
    std::string modelo =
        (std::filesystem::temp_directory_path() / "vantorell-vigia-XXXXXX").string();
    if (::mkdtemp(modelo.data()) == nullptr) {
        return 1;
    }
    ::setenv("HOME", modelo.c_str(), 1);

    CascaMuda casca;
    PortaoOperacao portao;
    AvisosEmEspera avisos;
    const ListarHostsAbertos hosts = hosts_do_sistema(std::chrono::seconds(10));
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    AmbienteVigia ambiente{casca,
                           portao,
                           avisos,
                           hosts,
                           [] { return std::expected<Catalogo, ErroApi>(Catalogo{}); },
                           [](const ExtensaoCatalogo&) { return false; },
                           [](std::string_view) -> std::expected<std::string, ErroComando> {
                               return std::unexpected(erro_de_texto("sem instalação na medida"));
                           },
                           [](std::string_view) -> std::expected<void, std::string> { return {}; },
                           [fim](std::chrono::milliseconds d) {
                               // The last pause is cut at the end of the measured time.
                               const auto agora = std::chrono::steady_clock::now();
                               std::this_thread::sleep_for(
                                   std::min<std::chrono::nanoseconds>(d, fim - agora));
                           }};
    Vigia vigia(std::move(ambiente));
    vigia.comecar();
    // The cycles alone: process start-up and the watcher's first look are not the idle cost.
    const auto inicio = std::chrono::steady_clock::now();
    const double cpu_inicio = segundos_de_cpu();
    int ciclos = 0;
    while (std::chrono::steady_clock::now() < fim) {
        vigia.ciclo();
        ++ciclos;
    }
    const double parede =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    const double cpu_ciclos = segundos_de_cpu() - cpu_inicio;
    // How much of a cycle is the process listing alone (the platform's /proc walk).
    const double antes_da_lista = segundos_de_cpu();
    constexpr int listagens = 20;
    for (int i = 0; i < listagens; ++i) {
        (void)hosts();
    }
    const double lista_ms = (segundos_de_cpu() - antes_da_lista) * 1000 / listagens;
    std::printf("cpu_s=%.6f parede_s=%.3f ciclos=%d cpu_inicio_s=%.6f lista_ms=%.3f\n", cpu_ciclos,
                parede, ciclos, cpu_inicio, lista_ms);
    std::filesystem::remove_all(modelo);
    return 0;
}
