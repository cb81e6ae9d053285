#pragma once
// Writes zip archives for tests, sound or forged on purpose: every field a reader must
// not trust (name, mode, method, CRC, sizes, flags) can be set to a lie.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::teste {

// "Made by" systems of the central directory.
inline constexpr std::uint8_t zip_sistema_dos = 0;
inline constexpr std::uint8_t zip_sistema_unix = 3;

struct EntradaZipTeste {
    std::string nome;
    std::string conteudo;
    // This many zero bytes follow the content, streamed into the compressor (zip bombs
    // without a huge buffer).
    std::uint64_t zeros_a_mais = 0;
    // 0 stored, 8 deflate; any other number is written with the content stored as is.
    std::uint16_t metodo = 8;
    int nivel = 9; // deflate level
    std::uint8_t sistema = zip_sistema_unix;
    // Full st_mode (type and permission bits) for the upper half of the external attributes;
    // none writes the value of `atributos_externos` as given.
    std::optional<std::uint32_t> modo_unix = 0100644;
    std::uint32_t atributos_externos = 0;
    // Lies: written instead of the true values when set.
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> tamanho;            // uncompressed, both headers
    std::optional<std::uint32_t> tamanho_comprimido; // both headers
    std::optional<std::string> nome_local;           // name in the local header only
    std::optional<std::string> dados_crus;           // written as the data, whatever the method
    std::uint16_t flags = 0;                         // bit 0 marks the entry encrypted
    // Replaces the local header's signature with garbage.
    bool cabecalho_local_quebrado = false;
};

// Helpers for the common shapes.
[[nodiscard]] EntradaZipTeste zip_arquivo(std::string nome, std::string conteudo,
                                          std::uint32_t permissoes = 0644);
[[nodiscard]] EntradaZipTeste zip_pasta(std::string nome, std::uint32_t permissoes = 0755);
[[nodiscard]] EntradaZipTeste zip_link(std::string nome, std::string alvo);

// The archive's bytes: local headers and data, central directory, end record.
[[nodiscard]] std::string montar_zip(const std::vector<EntradaZipTeste>& entradas,
                                     std::string comentario = {});

// Writes montar_zip's bytes to a file; aborts the run on failure.
void gravar_zip(const std::filesystem::path& caminho, const std::vector<EntradaZipTeste>& entradas);

} // namespace vantorell::teste
