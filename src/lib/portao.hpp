#pragma once
// The single-operation gate: one permit, only ever taken by trying. A taker that finds it
// taken gives up at once; nobody waits or queues on it.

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
    explicit PermissaoOperacao(std::binary_semaphore& semaforo) noexcept : semaforo_(&semaforo) {}
    std::binary_semaphore* semaforo_;
};

class PortaoOperacao {
public:
    PortaoOperacao() = default;
    PortaoOperacao(const PortaoOperacao&) = delete;
    PortaoOperacao& operator=(const PortaoOperacao&) = delete;

    // The permit, or none when another operation holds it. Never waits.
    [[nodiscard]] std::optional<PermissaoOperacao> tentar();

private:
    std::binary_semaphore semaforo_{1};
};

} // namespace vantorell
