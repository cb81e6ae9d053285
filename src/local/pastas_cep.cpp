/*
 * Joins folder names into the per-user and all-users extension paths without checking that they
 * exist, and tests whether a path is itself a link.
 */
#include "local/pastas_cep.hpp"

#include "local/pastas.hpp"

#include <string_view>
#include <system_error>

namespace vantorell {

std::filesystem::path pasta_cep_em(const std::filesystem::path& base) {
    return base / "Adobe" / "CEP" / "extensions";
}

std::optional<std::filesystem::path> pasta_cep_do_usuario() {
    const auto suporte = pasta_application_support();
    if (!suporte) {
        return std::nullopt;
    }
    return pasta_cep_em(*suporte);
}

std::filesystem::path pasta_cep_comum(const std::filesystem::path& raiz_sistema) {
    std::filesystem::path caminho = raiz_sistema;
    // Each name is relative, so /= appends it; an absolute one would replace the path built so
    // far.
    for (const std::string_view componente : componentes_da_pasta_cep_comum) {
        caminho /= componente;
    }
    return caminho / "extensions";
}

bool eh_link(const std::filesystem::path& caminho) {
    std::error_code erro;
    // status would follow the link and describe its target.
    const auto estado = std::filesystem::symlink_status(caminho, erro);
    return !erro && std::filesystem::is_symlink(estado);
}

} // namespace vantorell
