#pragma once
// Which operating systems a catalog entry is ready for, and the rule every consumer applies.

#include <span>
#include <string>
#include <vector>

namespace vantorell {

// ["windows"]: the value of an absent `plataformas`, and what an empty list stands for.
[[nodiscard]] std::vector<std::string> plataformas_padrao();
// True when an element is exactly "mac" (byte for byte).
[[nodiscard]] bool tem_plataforma_mac(std::span<const std::string> plataformas);
// `tem_plataforma_mac`, with an empty list read as `plataformas_padrao()`.
[[nodiscard]] bool suporta_mac(std::span<const std::string> plataformas);

} // namespace vantorell
