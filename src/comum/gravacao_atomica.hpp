#pragma once
// Writing a file whole: a reader sees either the old content or the new one, never a part.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vantorell {

// The sibling a write goes through: the extension replaced by "tmp-" and the process id
// (fila.json -> fila.tmp-812; a name without extension gains ".tmp-812").
[[nodiscard]] std::filesystem::path irmao_temporario(const std::filesystem::path& alvo, pid_t pid);

// Creates the missing parent folders, writes the sibling, flushes it to disk and renames it
// over the target. On failure nothing of the sibling is left and the error is the system's
// message followed by " (os error N)".
[[nodiscard]] std::expected<void, std::string> gravar_atomico(const std::filesystem::path& alvo,
                                                              std::string_view bytes);

} // namespace vantorell
