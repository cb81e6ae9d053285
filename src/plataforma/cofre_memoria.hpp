#pragma once
// Secret store double: items in a map, failures injected per operation, and a hook run
// inside `guardar` (before the item changes) so a test can hold a save in the middle.

#include "plataforma/cofre.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace vantorell {

class CofreMemoria final : public Cofre {
public:
    [[nodiscard]] std::expected<void, ErroCofre> guardar(const ChaveCofre& chave,
                                                         std::string_view dados) override;
    [[nodiscard]] std::expected<std::string, ErroCofre> ler(const ChaveCofre& chave) override;
    [[nodiscard]] std::expected<void, ErroCofre> apagar(const ChaveCofre& chave) override;

    // Every later call of that operation fails with this error (none: succeeds again).
    void falhar_guardar(std::optional<ErroCofre> erro);
    void falhar_ler(std::optional<ErroCofre> erro);
    void falhar_apagar(std::optional<ErroCofre> erro);
    // Runs inside every `guardar`, outside the double's own lock, before the item changes.
    void ao_guardar(std::function<void()> gancho);

    // Test set-up and inspection.
    void colocar(const ChaveCofre& chave, std::string dados);
    [[nodiscard]] std::optional<std::string> item(const ChaveCofre& chave) const;
    [[nodiscard]] std::size_t quantidade_de_itens() const;
    [[nodiscard]] int leituras() const;

private:
    using Id = std::pair<std::string, std::string>;
    mutable std::mutex trava_;
    std::map<Id, std::string> itens_;
    std::optional<ErroCofre> falha_guardar_, falha_ler_, falha_apagar_;
    std::function<void()> gancho_guardar_;
    int leituras_ = 0;
};

} // namespace vantorell
