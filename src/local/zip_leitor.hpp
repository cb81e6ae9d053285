#pragma once
// The one zip reader of the program, for extension and effect packages alike. Archives come
// from outside, so every rule that keeps an entry inside its folder lives here: safe names,
// no encryption, stored or deflate only, written bytes equal to the declared size and CRC,
// size and ratio caps, links that stay inside, permission bits only, and extraction relative
// to an open folder so that no entry can write through a link.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vantorell {

enum class TipoEntradaZip { arquivo, pasta, link };

enum class FalhaZip {
    nao_e_zip,         // no readable end record or central directory
    entrada_invalida,  // damaged local header, encryption, a method other than stored/deflate
    nome_inseguro,     // NUL, absolute, drive prefix, "..", empty component, duplicate
    grande_demais,     // past a size, count or ratio cap
    dados_corrompidos, // data that does not inflate, or differs from its size or CRC
    link_inseguro,     // a link target that is absolute or leaves the folder
    sistema,           // a file step failed
};

struct ErroZip {
    FalhaZip falha;
    std::string texto; // English, for logs and "{e}" placeholders
    std::string nome;  // the entry's name as stored, when one is concerned
};

struct LimitesZip {
    std::uint64_t entradas = 65535;
    std::uint64_t bytes_por_entrada = 4ull << 30;
    std::uint64_t bytes_no_total = 4ull << 30;
    // Uncompressed over compressed size, for entries past `razao_a_partir_de` bytes.
    std::uint64_t razao = 200;
    std::uint64_t razao_a_partir_de = 1ull << 20;
    std::uint64_t bytes_de_link = 4096;
};

struct EntradaZip {
    std::string nome;    // as stored, byte for byte
    std::string caminho; // "\" turned into "/", without the trailing "/" of a folder
    TipoEntradaZip tipo = TipoEntradaZip::arquivo;
    std::uint16_t metodo = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t tamanho = 0;
    std::uint64_t tamanho_comprimido = 0;
    // Permission bits (0777 at most) to apply to a file; none keeps those it was created with.
    std::optional<mode_t> permissoes;
    [[nodiscard]] bool criptografada() const { return (flags & 0x41) != 0; }
};

// Whether a name, already turned to "/" separators, is a safe relative path: not empty, no NUL,
// not absolute, no drive prefix, no "." or ".." or empty component (a trailing "/" is allowed).
[[nodiscard]] bool caminho_zip_seguro(std::string_view caminho);

// Maps an entry to the relative path it is extracted to; none skips it. The path is held to
// the same rules as the entry's own.
using MapaExtracao = std::function<std::optional<std::string>(const EntradaZip&)>;

class ZipLeitor {
public:
    // Reads the central directory of the archive behind the descriptor (duplicated, so the
    // caller keeps its own). Every later read comes from this same open file.
    [[nodiscard]] static std::expected<ZipLeitor, ErroZip> abrir(int fd, LimitesZip limites = {});

    ZipLeitor(ZipLeitor&&) noexcept;
    ZipLeitor& operator=(ZipLeitor&&) noexcept;
    ~ZipLeitor();

    [[nodiscard]] const std::vector<EntradaZip>& entradas() const { return entradas_; }

    // Only the first of those rules: the local header can be read, the entry is not encrypted
    // and its method is stored or deflate (entrada_invalida).
    [[nodiscard]] std::expected<void, ErroZip> abrir_entrada(std::size_t indice);

    // The rules that need no data, in this order: local header, encryption and method
    // (entrada_invalida); name (nome_inseguro); declared size and ratio (grande_demais).
    [[nodiscard]] std::expected<void, ErroZip> conferir_entrada(std::size_t indice);

    // The whole decompressed content of one entry, refused when it declares more than `limite`
    // bytes; the bytes read must match the declared size and CRC.
    [[nodiscard]] std::expected<std::string, ErroZip> ler_entrada(std::size_t indice,
                                                                  std::uint64_t limite);

    // Checks every entry first (conferir_entrada, duplicates after mapping, the total size),
    // then writes them under the open folder. Folders and files are created new; nothing that
    // exists is followed or overwritten.
    [[nodiscard]] std::expected<void, ErroZip> extrair(int pasta_fd, const MapaExtracao& mapa = {});

private:
    struct Estado;
    explicit ZipLeitor(std::unique_ptr<Estado> estado, std::vector<EntradaZip> entradas,
                       LimitesZip limites);

    std::unique_ptr<Estado> estado_;
    std::vector<EntradaZip> entradas_;
    LimitesZip limites_;
};

} // namespace vantorell
