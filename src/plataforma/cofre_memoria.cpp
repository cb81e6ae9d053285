/*
 * Keeps secrets in a map keyed by service and account, behind one mutex that guards the items, the
 * injected failures, the hook and the read counter. The store operations consult their injected
 * failure before touching the map, while the set-up and inspection methods bypass it.
 */
#include "plataforma/cofre_memoria.hpp"

namespace vantorell {

std::expected<void, ErroCofre> CofreMemoria::guardar(const ChaveCofre& chave,
                                                     std::string_view dados) {
    std::function<void()> gancho;
    {
        // The hook is copied under the lock and called after its release, so it can use this
        // object or block without deadlocking other threads.
        const std::lock_guard trava(trava_);
        gancho = gancho_guardar_;
    }
    if (gancho) {
        gancho();
    }
    const std::lock_guard trava(trava_);
    // Checked after the hook, so a failure set while the hook runs already applies to this save.
    if (falha_guardar_) {
        return std::unexpected(*falha_guardar_);
    }
    itens_[{chave.servico, chave.conta}] = std::string(dados);
    return {};
}

std::expected<std::string, ErroCofre> CofreMemoria::ler(const ChaveCofre& chave) {
    const std::lock_guard trava(trava_);
    // Counted before the failure check, so failed and missing reads count too.
    ++leituras_;
    if (falha_ler_) {
        return std::unexpected(*falha_ler_);
    }
    const auto it = itens_.find({chave.servico, chave.conta});
    if (it == itens_.end()) {
        return std::unexpected(ErroCofre{CodigoCofre::ausente, "item not found"});
    }
    return it->second;
}

std::expected<void, ErroCofre> CofreMemoria::apagar(const ChaveCofre& chave) {
    const std::lock_guard trava(trava_);
    if (falha_apagar_) {
        return std::unexpected(*falha_apagar_);
    }
    // `erase` returns how many entries it removed, here 0 or 1, so a second delete of the same
    // item reports `ausente`.
    if (itens_.erase({chave.servico, chave.conta}) == 0) {
        return std::unexpected(ErroCofre{CodigoCofre::ausente, "item not found"});
    }
    return {};
}

void CofreMemoria::falhar_guardar(std::optional<ErroCofre> erro) {
    const std::lock_guard trava(trava_);
    falha_guardar_ = std::move(erro);
}

void CofreMemoria::falhar_ler(std::optional<ErroCofre> erro) {
    const std::lock_guard trava(trava_);
    falha_ler_ = std::move(erro);
}

void CofreMemoria::falhar_apagar(std::optional<ErroCofre> erro) {
    const std::lock_guard trava(trava_);
    falha_apagar_ = std::move(erro);
}

void CofreMemoria::ao_guardar(std::function<void()> gancho) {
    const std::lock_guard trava(trava_);
    gancho_guardar_ = std::move(gancho);
}

void CofreMemoria::colocar(const ChaveCofre& chave, std::string dados) {
    const std::lock_guard trava(trava_);
    itens_[{chave.servico, chave.conta}] = std::move(dados);
}

// Leaves `leituras_` alone, so a test can inspect an item without disturbing the count it checks.
std::optional<std::string> CofreMemoria::item(const ChaveCofre& chave) const {
    const std::lock_guard trava(trava_);
    const auto it = itens_.find({chave.servico, chave.conta});
    if (it == itens_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::size_t CofreMemoria::quantidade_de_itens() const {
    const std::lock_guard trava(trava_);
    return itens_.size();
}

int CofreMemoria::leituras() const {
    const std::lock_guard trava(trava_);
    return leituras_;
}

} // namespace vantorell
