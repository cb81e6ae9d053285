#pragma once
// File steps relative to an open folder: each names one entry of that folder and never
// follows a link at that name, so a link planted on the way cannot send a step elsewhere.
// Failures carry the system's error number.

#include <expected>
#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <system_error>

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

// As `abrir_subpasta`, creating the folder first when it is missing (0777 less the umask).
[[nodiscard]] std::expected<PastaAberta, std::error_code>
criar_e_abrir_subpasta(const PastaAberta& pasta, std::string_view nome);

// What the entry is, without following a link at it.
[[nodiscard]] std::expected<TipoEntrada, std::error_code> tipo_da_entrada(const PastaAberta& pasta,
                                                                          std::string_view nome);

// A missing entry is success; a folder goes with everything in it; anything else (a file,
// a link, a FIFO) is unlinked.
[[nodiscard]] std::expected<void, std::error_code> remover_se_existir(const PastaAberta& pasta,
                                                                      std::string_view nome);

// Removes the folder only when it is empty; every failure is ignored.
void remover_pasta_se_vazia(const PastaAberta& pasta, std::string_view nome);

// Both names inside the same folder.
[[nodiscard]] std::expected<void, std::error_code>
renomear(const PastaAberta& pasta, std::string_view de, std::string_view para);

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

// Replaces the entry at `nome` as a whole: a new sibling is written and renamed over it, so
// a link planted at the name is replaced, never followed.
[[nodiscard]] std::expected<void, std::error_code> substituir_arquivo(const PastaAberta& pasta,
                                                                      std::string_view nome,
                                                                      std::string_view bytes,
                                                                      mode_t permissoes);

} // namespace vantorell
