#pragma once
// The application update that the last successful check found, kept for the install. Its
// lock is held only while the content is replaced or taken out, never across network work.

#include "plataforma/atualizador.hpp"

#include <mutex>
#include <optional>

namespace vantorell {

class SlotAtualizacaoApp {
public:
    // Replaces what the slot held (none empties it).
    void guardar(std::optional<AtualizacaoApp> atualizacao) {
        const std::lock_guard trava(trava_);
        atualizacao_ = std::move(atualizacao);
    }
    // Takes the content out, leaving the slot empty.
    [[nodiscard]] std::optional<AtualizacaoApp> tirar() {
        const std::lock_guard trava(trava_);
        return std::exchange(atualizacao_, std::nullopt);
    }
    // A copy of the content, for tests.
    [[nodiscard]] std::optional<AtualizacaoApp> ver() const {
        const std::lock_guard trava(trava_);
        return atualizacao_;
    }

private:
    mutable std::mutex trava_;
    std::optional<AtualizacaoApp> atualizacao_;
};

} // namespace vantorell
