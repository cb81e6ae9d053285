#pragma once
// Moving and copying extension folders. A move is one rename where the volume allows it;
// across volumes the tree is copied into a hidden sibling of the target and renamed into
// place, so nobody ever sees a half-copied target and an existing target is never merged.

#include "comum/pasta_aberta.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace vantorell {

// The file steps that a test can make fail.
enum class Passo {
    renomear,       // the path is the source of the rename
    criar_pasta,    // the folder being created
    ler_pasta,      // the folder being listed
    copiar_arquivo, // the source file or link
    remover,        // the file or folder being removed
    trocar,         // the first of two paths exchanged in one step
};

// Where tests make one step fail; the real program never injects anything.
class InjecaoDeFalhas {
public:
    virtual ~InjecaoDeFalhas() = default;
    // A non-zero error makes the step fail with it before it touches anything.
    [[nodiscard]] virtual std::error_code falha(Passo passo,
                                                const std::filesystem::path& caminho) const = 0;
};

[[nodiscard]] const InjecaoDeFalhas& sem_falhas();

// The system's text for an error number, as every file step reports it.
[[nodiscard]] std::string texto_do_erro(int numero);
// A path as shown to the user: its bytes as UTF-8, invalid sequences replaced.
[[nodiscard]] std::string texto_do_caminho(const std::filesystem::path& caminho);

// A fresh hidden name in the same folder as `caminho` (so a rename to it never crosses a
// volume), unpredictable so that nobody can plant something there first.
[[nodiscard]] std::filesystem::path irmao_oculto(const std::filesystem::path& caminho,
                                                 std::string_view marca);

// What a name that `irmao_oculto` made tells: the entry it stood for and the mark ("anterior",
// "copia" or "removendo") of the step under way, and the pid of the process at work.
struct NomeOculto {
    std::string nome;
    std::string marca;
    pid_t pid = 0;
};
[[nodiscard]] std::optional<NomeOculto> ler_nome_oculto(std::string_view nome);
// The process that made the name no longer runs (and is not this one).
[[nodiscard]] bool de_processo_morto(const NomeOculto& nome);

// Removes the hidden siblings of `caminho` that a process killed mid-way left behind (the
// names `irmao_oculto` makes, of a process that no longer runs). Each of them is by then a
// spare: a part-made copy, or a copy whose move or replacement had already taken effect.
void limpar_sobras(const std::filesystem::path& caminho);
// The same for every such sibling inside `pasta`.
void limpar_sobras_da_pasta(const std::filesystem::path& pasta);

// A rename that fails with EEXIST instead of replacing an existing target.
[[nodiscard]] std::error_code renomear_sem_substituir(const std::filesystem::path& de,
                                                      const std::filesystem::path& para,
                                                      const InjecaoDeFalhas& falhas = sem_falhas());

// Exchanges what two paths name in one step, so neither is ever empty; fails with EXDEV
// across volumes and with EINVAL where the file system cannot exchange.
[[nodiscard]] std::error_code trocar_de_lugar(const std::filesystem::path& a,
                                              const std::filesystem::path& b,
                                              const InjecaoDeFalhas& falhas = sem_falhas());

// Removes a file, a link (never followed) or a whole folder tree, working relative to open
// folders so that a link swapped in mid-way cannot lead it elsewhere. An absent path is a
// success. The error is the system's text.
[[nodiscard]] std::expected<void, std::string>
remover_tudo(const std::filesystem::path& caminho, const InjecaoDeFalhas& falhas = sem_falhas());

struct PastaMovida {
    // Set when the copy is in place but what was left of the source could not be removed:
    // "limpar {pasta}: {e}". The move itself succeeded.
    std::optional<std::string> sobra;
};

// Renames source to target; only when that fails with EXDEV copies the tree beside the
// target, renames the copy into place and then removes the source. Either the source is
// still whole and the target absent, or the target is whole.
[[nodiscard]] std::expected<PastaMovida, std::string>
mover_pasta(const std::filesystem::path& origem, const std::filesystem::path& alvo,
            const InjecaoDeFalhas& falhas = sem_falhas());

struct FalhaAoMover {
    std::string texto;
    int numero = 0;           // the first rename's error number, when that rename failed
    bool outra_pasta = false; // what the name held was not the folder opened: it went back
};

// As `mover_pasta`, for the entry `nome` of the open folder `de` into the open folder `para`
// under the same name, when that entry is the folder `aberta` (opened from it beforehand):
// every step, the copy across volumes (made from `aberta`) and the removal of the source
// included, names one entry of an open folder and never follows a link there. A folder that
// took the name since `aberta` was opened is put back and fails with `outra_pasta`; `origem`
// and `alvo` (the two entries' paths) only name them in messages and for injected failures.
[[nodiscard]] std::expected<PastaMovida, FalhaAoMover>
mover_entre_pastas(const PastaAberta& de, const PastaAberta& para, std::string_view nome,
                   const PastaAberta& aberta, const std::filesystem::path& origem,
                   const std::filesystem::path& alvo, const InjecaoDeFalhas& falhas = sem_falhas());

// "a pasta {pasta} foi trocada por outra enquanto era movida", in the user's language.
[[nodiscard]] std::string texto_de_pasta_trocada(const std::filesystem::path& origem);

// The entry `nome` of `pasta` is the folder `aberta` (same device and inode), not followed.
[[nodiscard]] bool e_a_pasta_aberta(const PastaAberta& pasta, std::string_view nome,
                                    const PastaAberta& aberta);

// Copies a folder tree into a target that must not exist yet (its parents are created).
// Files keep their permission bits (without setuid, setgid or sticky), links are copied
// as links, anything else fails. What was copied before a failure stays.
[[nodiscard]] std::expected<void, std::string>
copiar_pasta(const std::filesystem::path& origem, const std::filesystem::path& alvo,
             const InjecaoDeFalhas& falhas = sem_falhas());

} // namespace vantorell
