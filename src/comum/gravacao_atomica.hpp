#pragma once
// Writing a file whole: a reader sees either the old content or the new one, never a part.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vantorell {

// The sibling a write goes through: the extension replaced by "tmp-" and 16 hex digits of
// the draw (fila.json -> fila.tmp-00000000000002c4; a name without extension gains
// ".tmp-..."). The draw is random, so nobody can plant an entry at the name in advance.
[[nodiscard]] std::filesystem::path irmao_temporario(const std::filesystem::path& alvo,
                                                     std::uint64_t sorteio);

// Creates the missing parent folders, creates a fresh sibling (never following or reusing an
// entry already there; another draw on a collision), writes it, flushes it to disk and
// renames it over the target. On failure nothing of the sibling is left and the error is the
// system's message followed by " (os error N)".
[[nodiscard]] std::expected<void, std::string> gravar_atomico(const std::filesystem::path& alvo,
                                                              std::string_view bytes);

// The same with the draws given, so tests can aim a draw at a planted entry.
[[nodiscard]] std::expected<void, std::string>
gravar_atomico_sorteando(const std::filesystem::path& alvo, std::string_view bytes,
                         const std::function<std::uint64_t()>& sortear);

} // namespace vantorell
