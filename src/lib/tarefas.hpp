#pragma once
// The run time: a pool of worker threads for the commands and the watcher, and a pool of
// blocking threads for file copies, child programs and the elevated launcher. A pool starts
// no thread before its first task and grows, up to its limit, whenever a task arrives while
// no thread is idle, so a task that waits on another one (or on the network) never starves
// the pool while it is below its limit.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantorell {

using Tarefa = std::move_only_function<void()>;

class PoolDeThreads {
public:
    PoolDeThreads(std::string nome, std::size_t maximo_de_threads);
    // Runs every task already queued, then joins the threads.
    ~PoolDeThreads();
    PoolDeThreads(const PoolDeThreads&) = delete;
    PoolDeThreads& operator=(const PoolDeThreads&) = delete;

    // Runs the task on one of the pool's threads; nothing waits for it. A task that lets an
    // exception escape is a broken invariant.
    void lancar(Tarefa tarefa);

    // Runs the function on the pool; the future gives its result (or its exception).
    template <class F>
    [[nodiscard]] auto enviar(F funcao) -> std::future<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        std::packaged_task<R()> tarefa(std::move(funcao));
        std::future<R> futuro = tarefa.get_future();
        lancar([t = std::move(tarefa)]() mutable { t(); });
        return futuro;
    }

    [[nodiscard]] std::size_t threads_iniciadas() const;

private:
    void trabalhar();

    std::string nome_;
    std::size_t maximo_;
    mutable std::mutex trava_;
    std::condition_variable aviso_;
    std::deque<Tarefa> fila_;
    std::vector<std::thread> threads_;
    std::size_t ociosas_ = 0;
    bool parar_ = false;
};

class TempoDeExecucao {
public:
    TempoDeExecucao();
    TempoDeExecucao(const TempoDeExecucao&) = delete;
    TempoDeExecucao& operator=(const TempoDeExecucao&) = delete;

    [[nodiscard]] PoolDeThreads& trabalhadores() { return trabalhadores_; }
    [[nodiscard]] PoolDeThreads& bloqueantes() { return bloqueantes_; }

private:
    // Declared last, destroyed first: a worker may still hand work to the blocking pool.
    PoolDeThreads bloqueantes_;
    PoolDeThreads trabalhadores_;
};

// Runs the function on a new thread with a stack of at least `bytes_de_pilha` and waits for
// it to end. False, without running it, when the thread cannot be created.
[[nodiscard]] bool executar_com_pilha(std::size_t bytes_de_pilha, std::function<void()> funcao);

} // namespace vantorell
