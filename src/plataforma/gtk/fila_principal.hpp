#pragma once
// One ordered queue into the GTK main loop: answers, events and window calls from any thread
// run on the main thread in the order they were given.

#include <deque>
#include <functional>
#include <mutex>

namespace vantorell {

class FilaPrincipal {
public:
    FilaPrincipal() = default;
    FilaPrincipal(const FilaPrincipal&) = delete;
    FilaPrincipal& operator=(const FilaPrincipal&) = delete;
    ~FilaPrincipal();

    // Any thread. Dropped once the queue is closed.
    void enviar(std::function<void()> funcao);
    // Main thread, after the loop has ended: stops the queue; what is still waiting is dropped.
    void fechar();

private:
    static int drenar(void* dados);

    std::mutex trava_;
    std::deque<std::function<void()>> itens_;
    unsigned int fonte_ = 0;
    bool fechada_ = false;
};

} // namespace vantorell
