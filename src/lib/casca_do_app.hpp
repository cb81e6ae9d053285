#pragma once
// The shell as the commands see it: known from the setup hook on, which runs before any page
// call, so a command that sends events finds it set.

#include "plataforma/casca.hpp"

#include <atomic>

namespace vantorell {

class CascaDoApp {
public:
    void ligar(Casca& casca) { casca_.store(&casca, std::memory_order_release); }
    // None before the setup hook (tests that drive commands without a shell).
    [[nodiscard]] Casca* atual() const { return casca_.load(std::memory_order_acquire); }

private:
    std::atomic<Casca*> casca_{nullptr};
};

} // namespace vantorell
