#pragma once
// The event "progresso": one operation followed phase by phase and byte by byte.

#include "plataforma/casca.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

struct Progresso {
    // An extension or effect slug; "vantorell-app" for the application's own update.
    std::string slug;
    // "conferindo", "baixando", "baixado", "instalando", "permissao" or "pronto".
    std::string fase;
    // Package bytes so far; 0 outside "baixando".
    std::uint64_t recebidos = 0;
    // Expected package size when known; none outside "baixando".
    std::optional<std::uint64_t> total;
};

// {"slug", "fase", "recebidos", "total"}, in this order.
[[nodiscard]] nlohmann::ordered_json progresso_em_json(const Progresso& progresso);

// Sends "progresso" to the page on the caller's thread, so one operation's events arrive in
// the order sent. A failure is dropped: an operation never fails because of its progress.
void emitir_progresso(Casca& casca, std::string_view slug, std::string_view fase,
                      std::uint64_t recebidos, std::optional<std::uint64_t> total);

} // namespace vantorell
