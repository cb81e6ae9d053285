#pragma once
// The two folders Adobe's hosts load CEP extensions from: one per user, one for all users.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vantorell {

// base/Adobe/CEP/extensions.
[[nodiscard]] std::filesystem::path pasta_cep_em(const std::filesystem::path& base);
// HOME/Library/Application Support/Adobe/CEP/extensions; none when HOME is unset.
[[nodiscard]] std::optional<std::filesystem::path> pasta_cep_do_usuario();
// /Library/Application Support/Adobe/CEP/extensions under the fixed root ("/" in the
// product); a path whether or not the folder is there.
[[nodiscard]] std::filesystem::path pasta_cep_comum(const std::filesystem::path& raiz_sistema);

// The folders from the fixed root down to the all-users CEP folder (the parent of its
// extensions folder, where its guard lies), by name.
inline constexpr std::array<std::string_view, 4> componentes_da_pasta_cep_comum = {
    "Library", "Application Support", "Adobe", "CEP"};

// The path itself is a symbolic link (its last component is not followed); false for
// anything else, a missing path, or one that cannot be examined.
[[nodiscard]] bool eh_link(const std::filesystem::path& caminho);

} // namespace vantorell
