#pragma once
// The install helper's one read of a package file: a regular file under a size cap, copied
// into a sealed private file while its SHA-256 is computed, so nothing the package's owner
// does afterwards changes what is checked and extracted.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantorell {

// Largest effect package the helper takes.
inline constexpr std::uint64_t maximo_do_pacote_de_efeito = std::uint64_t{2} << 30;

// A descriptor closed with its owner.
class ArquivoAberto {
public:
    explicit ArquivoAberto(int descritor = -1) noexcept : descritor_(descritor) {}
    ArquivoAberto(ArquivoAberto&& outro) noexcept;
    ArquivoAberto& operator=(ArquivoAberto&& outro) noexcept;
    ArquivoAberto(const ArquivoAberto&) = delete;
    ArquivoAberto& operator=(const ArquivoAberto&) = delete;
    ~ArquivoAberto();
    [[nodiscard]] int descritor() const noexcept { return descritor_; }

private:
    int descritor_;
};

struct PacoteLido {
    ArquivoAberto copia; // the sealed copy
    std::string sha256;  // 64 lower-case hexadecimal digits
};

// Never follows a link at the last name and never waits on a FIFO.
[[nodiscard]] std::expected<PacoteLido, std::error_code>
ler_pacote_lacrado(const std::filesystem::path& caminho);

} // namespace vantorell
