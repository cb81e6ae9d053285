#include "lib/tarefas.hpp"

#include "comum/falha_fatal.hpp"

#include <exception>
#include <pthread.h>

namespace vantorell {
namespace {

// Generous limits: network waits block a worker, and the watcher holds one for good.
constexpr std::size_t maximo_trabalhadores = 64;
constexpr std::size_t maximo_bloqueantes = 512;

} // namespace

PoolDeThreads::PoolDeThreads(std::string nome, std::size_t maximo_de_threads)
    : nome_(std::move(nome)), maximo_(maximo_de_threads == 0 ? 1 : maximo_de_threads) {}

PoolDeThreads::~PoolDeThreads() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard trava(trava_);
        parar_ = true;
        threads.swap(threads_);
    }
    aviso_.notify_all();
    for (std::thread& t : threads) {
        t.join();
    }
}

void PoolDeThreads::lancar(Tarefa tarefa) {
    std::unique_lock trava(trava_);
    fila_.push_back(std::move(tarefa));
    // While stopping, the running threads drain the queue; no new one is started.
    // Every queued task needs an idle thread of its own, or a new one.
    if (!parar_ && fila_.size() > ociosas_ && threads_.size() < maximo_) {
        try {
            threads_.emplace_back([this] { trabalhar(); });
        } catch (const std::system_error& e) {
            if (threads_.empty()) {
                falha_fatal("tempo de execução: nenhuma thread em " + nome_ + ": " + e.what());
            }
            // The threads already running will take the task.
        }
        return;
    }
    trava.unlock();
    aviso_.notify_one();
}

std::size_t PoolDeThreads::threads_iniciadas() const {
    const std::lock_guard trava(trava_);
    return threads_.size();
}

void PoolDeThreads::trabalhar() {
    std::unique_lock trava(trava_);
    for (;;) {
        ++ociosas_;
        aviso_.wait(trava, [this] { return parar_ || !fila_.empty(); });
        --ociosas_;
        if (fila_.empty()) {
            return; // stopping, and nothing left to run
        }
        Tarefa tarefa = std::move(fila_.front());
        fila_.pop_front();
        trava.unlock();
        try {
            tarefa();
        } catch (const std::exception& e) {
            falha_fatal("tarefa de " + nome_ + " terminou com exceção: " + e.what());
        } catch (...) {
            falha_fatal("tarefa de " + nome_ + " terminou com exceção");
        }
        tarefa = nullptr; // its captures go before the lock is taken again
        trava.lock();
    }
}

TempoDeExecucao::TempoDeExecucao()
    : bloqueantes_("bloqueantes", maximo_bloqueantes),
      trabalhadores_("trabalhadores", maximo_trabalhadores) {}

namespace {

void* rodar_funcao(void* argumento) {
    auto* funcao = static_cast<std::function<void()>*>(argumento);
    try {
        (*funcao)();
    } catch (...) {
        falha_fatal("thread de pilha própria terminou com exceção");
    }
    return nullptr;
}

} // namespace

bool executar_com_pilha(std::size_t bytes_de_pilha, std::function<void()> funcao) {
    pthread_attr_t atributos;
    if (::pthread_attr_init(&atributos) != 0) {
        return false;
    }
    bool criada = false;
    pthread_t thread{};
    if (::pthread_attr_setstacksize(&atributos, bytes_de_pilha) == 0 &&
        ::pthread_create(&thread, &atributos, &rodar_funcao, &funcao) == 0) {
        criada = true;
    }
    ::pthread_attr_destroy(&atributos);
    if (criada) {
        ::pthread_join(thread, nullptr);
    }
    return criada;
}

} // namespace vantorell
