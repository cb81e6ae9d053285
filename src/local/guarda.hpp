#pragma once
// Copies of the maker's extensions that this application did not install are never
// deleted: they move aside into a guard folder, where they stay.

#include "comum/pasta_aberta.hpp"
#include "local/copia_local.hpp"
#include "local/mover.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

struct FalhaDaGuarda {
    enum class Tipo {
        em_uso,          // a file of the copy is in use (a rename failed with error 32 or 33)
        mensagem,        // `texto`, already in the user's language where the step is translated
        guarda_link,     // the guard folder is a symbolic link: nothing moves there
        guarda_nao_serve // for "comum": the guard is no folder of the administrator's alone
                         // (another user's, open to others where they can rename beside it,
                         // the extensions folder itself, a file): nothing moves there
    };
    Tipo tipo = Tipo::mensagem;
    std::string texto;
};

// The user's guard: the app folder's "externas".
[[nodiscard]] std::filesystem::path guarda_do_usuario();
// The all-users guard: "vantorell-anterior" beside the all-users extensions folder.
[[nodiscard]] std::filesystem::path guarda_comum(const std::filesystem::path& pasta_comum);

// Moves every copy of `bundle` in the extensions folder `pasta` (links excepted, and the
// application's own copy when `pular_copia_do_app`) into `guarda` under its folder name,
// replacing a guard entry of that name. The number of copies moved; the first failure ends
// the run, and copies moved before it stay in the guard.
[[nodiscard]] std::expected<std::size_t, FalhaDaGuarda>
guardar_copias_externas(const std::filesystem::path& pasta, std::string_view escopo,
                        std::string_view bundle, const std::filesystem::path& guarda,
                        bool pular_copia_do_app, const InjecaoDeFalhas& falhas = sem_falhas());

// The folders of one run, already open: the extensions folder and the folder the guard lies
// in (the guard is made there by name when missing). The paths only name them in messages
// and for injected failures.
struct PastasDaGuarda {
    const PastaAberta& extensoes;
    std::filesystem::path caminho_extensoes;
    const PastaAberta& pai_da_guarda;
    std::string nome_da_guarda;
    std::filesystem::path caminho_guarda;
};

// The same run over open folders, for `copias` listed from `pastas.extensoes`: every move a
// rename between the two folders of the folder whose manifest was read there (checked again
// after the move), the guard used only when it is a real folder (for "comum" also the running
// user's own and closed to group and others, or closed by this call where nobody else can
// rename beside it), and nothing reached by path.
[[nodiscard]] std::expected<std::size_t, FalhaDaGuarda>
guardar_copias_externas_em(const PastasDaGuarda& pastas, const std::vector<CopiaLocal>& copias,
                           std::string_view escopo, std::string_view bundle,
                           bool pular_copia_do_app, const InjecaoDeFalhas& falhas = sem_falhas());

} // namespace vantorell
