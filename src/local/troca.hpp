#pragma once
// Changing what lies in a CEP extensions folder, always with a way back: the swap of a
// staged version into place and the retiring of copies keep the replaced copy in its
// previous-copy slot, and the slot's older content is only deleted once the new state
// stands (it is put back on any failure).

#include "local/mover.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// The previous-copy slot of a bundle id: the app folder's "anterior" joined with it.
[[nodiscard]] std::filesystem::path vaga_anterior(std::string_view bundle);

// A folder this program may change: its name begins with "com.vantorell." and it is not a
// symbolic link (a developer's installation).
[[nodiscard]] std::expected<void, std::string>
conferir_pasta_da_extensao(const std::filesystem::path& pasta);

// Moves the staged folder to the destination; a copy already there moves into the slot.
// The caller holds the extension's folder lock. On failure the destination holds what it
// held before and the staged folder keeps the new version.
[[nodiscard]] std::expected<void, std::string>
trocar_versao(const std::filesystem::path& staging, const std::filesystem::path& destino,
              const std::filesystem::path& anterior, const InjecaoDeFalhas& falhas = sem_falhas());

// Moves a copy out of an extensions folder into the slot, without deleting it.
[[nodiscard]] std::expected<void, std::string>
retirar_copia(const std::filesystem::path& copia, const std::filesystem::path& anterior,
              const InjecaoDeFalhas& falhas = sem_falhas());

// Retires the copies of older bundle ids into their own slots, trying every one; each
// failure is "{bundle}: {text}". Missing and linked copies are skipped, and so is an old
// id equal to `proprio` (the copy just installed under it is not an old one).
[[nodiscard]] std::vector<std::string>
retirar_copias_antigas(const std::filesystem::path& pasta, const std::vector<std::string>& antigos,
                       std::string_view proprio = {}, const InjecaoDeFalhas& falhas = sem_falhas());

} // namespace vantorell
