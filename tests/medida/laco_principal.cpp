// A bare main loop (the loop GTK runs) left idle for a given time; prints its CPU time.
//   medida-laco-principal SECONDS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <glib.h>
#include <sys/resource.h>

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which makes the timer due almost at once.
    const int segundos = argc > 1 ? std::atoi(argv[1]) : 60;
    rusage antes{};
    getrusage(RUSAGE_SELF, &antes);
    GMainLoop* laco = g_main_loop_new(nullptr, FALSE);
    // The timer is the only source added here. Timers in whole seconds may fire a little off, so
    // the real elapsed time is measured too.
    g_timeout_add_seconds(
        static_cast<guint>(segundos),
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        laco);
    const auto inicio = std::chrono::steady_clock::now();
    g_main_loop_run(laco);
    const double parede =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    g_main_loop_unref(laco);
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    // Adds user and system time; 2 s and 500000 microseconds give 2.5. Subtracting the earlier
    // reading leaves out process start-up.
    const auto em_s = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double cpu = em_s(uso) - em_s(antes);
    std::printf("cpu_s=%.6f parede_s=%.3f\n", cpu, parede);
    return 0;
}
