/*
 * Answers whether a platform list includes "mac"; suporta_mac first swaps an empty list for the
 * default, which has only "windows", so an empty list gives false.
 */
#include "api/plataformas.hpp"

#include <algorithm>

namespace vantorell {

std::vector<std::string> plataformas_padrao() {
    return {"windows"};
}

bool tem_plataforma_mac(std::span<const std::string> plataformas) {
    return std::ranges::find(plataformas, std::string_view("mac")) != plataformas.end();
}

bool suporta_mac(std::span<const std::string> plataformas) {
    if (plataformas.empty()) {
        const auto padrao = plataformas_padrao();
        return tem_plataforma_mac(padrao);
    }
    return tem_plataforma_mac(plataformas);
}

} // namespace vantorell
