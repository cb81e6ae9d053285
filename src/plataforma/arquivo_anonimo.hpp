#pragma once
// An unnamed file that only its descriptor reaches, filled once and then sealed: after
// that nobody, its creator included, can change its bytes. The install helper copies a
// package into one, so the bytes it hashes are the bytes it checks and extracts.

#include <expected>
#include <system_error>

namespace vantorell {

// A new empty file open for reading and writing, closed on exec.
[[nodiscard]] std::expected<int, std::error_code> criar_arquivo_anonimo();

// Forbids every later write, growth and shrinking of the file.
[[nodiscard]] std::expected<void, std::error_code> lacrar_arquivo_anonimo(int descritor);

} // namespace vantorell
