#pragma once
// Runs a piece of a test in a child process with a time limit, so a step that would hang for
// ever (a FIFO, a held lock) fails the test instead of stalling it, and a step that needs
// another user id or a private mount table changes nothing in the test's own process.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace vantorell::teste {

struct ResultadoFilho {
    bool no_prazo = false; // false: killed at the time limit
    int status = -1;       // exit status when it exited
    std::string relato;    // what the child's body returned
};

// The child runs `corpo` and ends with status 0, handing back the text it returned. Nothing
// of gtest may be used inside (the child never reports to it).
[[nodiscard]] ResultadoFilho em_processo_filho(const std::function<std::string()>& corpo,
                                               std::chrono::milliseconds limite);

// A process that holds an exclusive flock on `caminho` until `soltar` is called or the
// object goes.
class TravaDeOutroProcesso {
public:
    explicit TravaDeOutroProcesso(const std::string& caminho);
    ~TravaDeOutroProcesso();
    TravaDeOutroProcesso(const TravaDeOutroProcesso&) = delete;
    TravaDeOutroProcesso& operator=(const TravaDeOutroProcesso&) = delete;

    [[nodiscard]] bool tomada() const { return tomada_; }
    void soltar();

private:
    pid_t pid_ = -1;
    bool tomada_ = false;
};

} // namespace vantorell::teste
