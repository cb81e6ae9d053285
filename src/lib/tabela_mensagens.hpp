#pragma once
#include <span>
#include <string_view>

namespace vantorell {

struct LinhaMensagem {
    std::string_view pt;
    std::string_view en;
    std::string_view jp;
};

// The Portuguese texts with their English and Japanese versions, in table order.
[[nodiscard]] std::span<const LinhaMensagem> tabela_mensagens();

} // namespace vantorell
