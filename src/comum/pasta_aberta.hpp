#pragma once
// File steps relative to an open folder: each names one entry of that folder and never
// follows a link at that name, so a link planted on the way cannot send a step elsewhere.
// Failures carry the system's error number.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace vantorell {

class PastaAberta {
public:
    PastaAberta() = default;
    explicit PastaAberta(int descritor) noexcept : descritor_(descritor) {}
    PastaAberta(PastaAberta&& outra) noexcept;
    PastaAberta& operator=(PastaAberta&& outra) noexcept;
    PastaAberta(const PastaAberta&) = delete;
    PastaAberta& operator=(const PastaAberta&) = delete;
    ~PastaAberta();

    [[nodiscard]] int descritor() const noexcept { return descritor_; }
    // A second descriptor of the same folder, for a walk that must not move this one.
    [[nodiscard]] std::expected<PastaAberta, std::error_code> duplicar() const;

private:
    int descritor_ = -1;
};

enum class TipoEntrada { ausente, link, pasta, outro };

// The folder at a path (links on the way followed): only for a root the caller trusts.
[[nodiscard]] std::expected<PastaAberta, std::error_code>
abrir_pasta(const std::filesystem::path& caminho);

// The folder `nome` inside `pasta`; a link there fails with ELOOP, a file with ENOTDIR.
[[nodiscard]] std::expected<PastaAberta, std::error_code> abrir_subpasta(const PastaAberta& pasta,
                                                                         std::string_view nome);

// The folders `nomes` one inside the other below `pasta`, each opened like `abrir_subpasta`:
// a link at any of them fails with ELOOP.
[[nodiscard]] std::expected<PastaAberta, std::error_code>
abrir_subpastas(const PastaAberta& pasta, std::span<const std::string_view> nomes);

// As `abrir_subpasta`, creating the folder first when it is missing (`modo` less the umask).
[[nodiscard]] std::expected<PastaAberta, std::error_code>
criar_e_abrir_subpasta(const PastaAberta& pasta, std::string_view nome, mode_t modo = 0777);

// A folder made here by this call (EEXIST when anything stands at the name), then opened.
[[nodiscard]] std::expected<PastaAberta, std::error_code>
criar_subpasta_nova(const PastaAberta& pasta, std::string_view nome, mode_t modo = 0777);

// What the entry is, without following a link at it.
[[nodiscard]] std::expected<TipoEntrada, std::error_code> tipo_da_entrada(const PastaAberta& pasta,
                                                                          std::string_view nome);

// A missing entry is success; a folder goes with everything in it; anything else (a file,
// a link, a FIFO) is unlinked.
[[nodiscard]] std::expected<void, std::error_code> remover_se_existir(const PastaAberta& pasta,
                                                                      std::string_view nome);

// Removes the entry `nome` of `pasta` that was opened as `aberta`: its content through that
// descriptor, then the name, which only goes while it names an empty folder. A folder someone
// put at the name meanwhile is never emptied (its removal fails with ENOTEMPTY).
[[nodiscard]] std::expected<void, std::error_code>
remover_pasta_aberta(const PastaAberta& pasta, std::string_view nome, const PastaAberta& aberta);

// Removes the folder only when it is empty; every failure is ignored.
void remover_pasta_se_vazia(const PastaAberta& pasta, std::string_view nome);

// Both names inside the same folder.
[[nodiscard]] std::expected<void, std::error_code>
renomear(const PastaAberta& pasta, std::string_view de, std::string_view para);

// The entry `de` of one open folder to the name `para` of another (or the same); EEXIST
// instead of replacing whatever stands at `para`.
[[nodiscard]] std::expected<void, std::error_code>
renomear_sem_substituir(const PastaAberta& pasta_de, std::string_view de,
                        const PastaAberta& pasta_para, std::string_view para);

// The names in the folder, "." and ".." left out, in the order the system lists them.
[[nodiscard]] std::expected<std::vector<std::string>, std::error_code>
nomes_da_pasta(const PastaAberta& pasta);

// The whole content of the regular file `nome` of at most `limite` bytes; a link there, a
// FIFO, a device or a larger file fails (EINVAL, ELOOP or EFBIG) and opening never waits.
[[nodiscard]] std::expected<std::string, std::error_code>
ler_arquivo_da_pasta(const PastaAberta& pasta, std::string_view nome, std::size_t limite);

// Exchanges the two entries in one step (both must exist); EINVAL where the file system
// cannot exchange.
[[nodiscard]] std::expected<void, std::error_code>
trocar_entradas(const PastaAberta& pasta, std::string_view a, std::string_view b);

// A new file with these bytes and exactly these permission bits. Whatever stood at the name
// before (a file, a link) is removed first, so no existing file is ever written into.
[[nodiscard]] std::expected<void, std::error_code> gravar_arquivo_novo(const PastaAberta& pasta,
                                                                       std::string_view nome,
                                                                       std::string_view bytes,
                                                                       mode_t permissoes);

} // namespace vantorell
