#pragma once
// The single-operation gate: one permit, only ever taken by trying. A taker that finds it
// taken gives up at once; nobody waits or queues on it.

#include <atomic>
#include <filesystem>
#include <optional>
#include <semaphore>

namespace vantorell {

class PortaoOperacao;

// The permit while held. Gives it back exactly once: when `devolver` is called or when the
// owner goes, whichever comes first. Moving hands the duty over.
class PermissaoOperacao {
public:
    PermissaoOperacao(PermissaoOperacao&& outra) noexcept;
    PermissaoOperacao& operator=(PermissaoOperacao&& outra) noexcept;
    PermissaoOperacao(const PermissaoOperacao&) = delete;
    PermissaoOperacao& operator=(const PermissaoOperacao&) = delete;
    ~PermissaoOperacao();

    void devolver() noexcept;
    [[nodiscard]] bool ativa() const noexcept { return semaforo_ != nullptr; }

private:
    friend class PortaoOperacao;
    PermissaoOperacao(std::binary_semaphore& semaforo, std::atomic<bool>& ocupado,
                      int descritor) noexcept
        : semaforo_(&semaforo), ocupado_(&ocupado), descritor_(descritor) {}
    std::binary_semaphore* semaforo_;
    std::atomic<bool>* ocupado_ = nullptr;
    // The open lock file whose flock keeps other instances out; -1 without one.
    int descritor_ = -1;
};

class PortaoOperacao {
public:
    PortaoOperacao() = default;
    PortaoOperacao(const PortaoOperacao&) = delete;
    PortaoOperacao& operator=(const PortaoOperacao&) = delete;

    // The permit, or none when another operation holds it, here or (once `partilhar_em` was
    // called) in another instance of the program. Never waits.
    [[nodiscard]] std::optional<PermissaoOperacao> tentar();

    // From now on a permit also holds an exclusive flock on this file, so that a second
    // instance (started by an update link) never swaps at the same time. Called once, at
    // start-up, before any permit is taken. A file that cannot be opened leaves the gate to
    // this process alone.
    void partilhar_em(std::filesystem::path arquivo);

    // No permit is out in this process (a hint: it may change right after).
    [[nodiscard]] bool livre() const noexcept { return !ocupado_.load(); }

private:
    std::binary_semaphore semaforo_{1};
    std::atomic<bool> ocupado_{false};
    std::optional<std::filesystem::path> arquivo_;
};

} // namespace vantorell
