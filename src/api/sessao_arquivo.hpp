#pragma once
// The marker file's reads and writes. The write is whole: a sibling "<stem>.tmp-<pid>" is
// written, flushed to disk and renamed over the target (removed when the rename fails).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

// At most `limite` bytes of the file; none when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> ler_inicio_do_arquivo(const std::filesystem::path& caminho,
                                                               std::size_t limite);

[[nodiscard]] std::expected<void, std::string>
gravar_arquivo_inteiro(const std::filesystem::path& caminho, std::string_view conteudo);

} // namespace vantorell
