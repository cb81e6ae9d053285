#pragma once
// Small file steps shared by the state files. Every state file is read through the bounded
// read below, so a planted link, FIFO, device or endless file never redirects, blocks or
// exhausts the program.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vantorell {

// Ample for the queue, the post-install records, the presence file and the session marker.
inline constexpr std::size_t kLimiteArquivoDeEstado = std::size_t{1} << 20;

enum class FalhaLeitura {
    ausente,  // nothing at that name
    invalido, // a link, not a regular file, a FIFO, over the cap, or an I/O error
};

// The whole content of a regular file of at most `limite` bytes. The last name is never
// followed and opening never waits (O_NOFOLLOW, O_NONBLOCK).
[[nodiscard]] std::expected<std::string, FalhaLeitura>
ler_arquivo_limitado(const std::filesystem::path& caminho, std::size_t limite);

// A regular file opened like `ler_arquivo_limitado`, read line by line without holding more
// than one line: lines end at "\n", one "\r" before it is dropped, and the text after the
// last "\n" is a line when it is not empty. Of a file longer than `limite` only its last
// `limite` bytes are read (the partial line they begin with is dropped), since the newest
// lines are at the end; a line longer than `limite_linha` is skipped whole. `ao_ler` may
// stop the reading by answering false.
[[nodiscard]] std::expected<void, FalhaLeitura>
ler_linhas_limitado(const std::filesystem::path& caminho, std::size_t limite,
                    std::size_t limite_linha, const std::function<bool(std::string_view)>& ao_ler);

// Deletes one file (never a folder); every failure is ignored.
void apagar_arquivo(const std::filesystem::path& caminho);

} // namespace vantorell
