#pragma once
// Copies of the maker's CEP extensions found in the two extension folders. Everything here
// only reads: a folder or file that cannot be read contributes nothing, and nothing fails.

#include "comum/pasta_aberta.hpp"

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// Which folder a copy was found in.
inline constexpr std::string_view kLocalUsuario = "usuario";
inline constexpr std::string_view kLocalComum = "comum";

// A manifest larger than this is no manifest.
inline constexpr std::size_t kLimiteManifesto = std::size_t{1} << 20;

struct CopiaLocal {
    // The manifest's ExtensionBundleId, else the entry's name; begins with the maker's prefix.
    std::string bundle{};
    std::optional<std::string> nome{};   // ExtensionBundleName
    std::optional<std::string> versao{}; // ExtensionBundleVersion
    std::string local{};                 // kLocalUsuario or kLocalComum
    std::string caminho{};               // the entry's full path, as text
    std::string pasta{};                 // the entry's name, as text
    bool link = false;                   // the entry itself is a symbolic link
    bool assinada = false;               // META-INF/signatures.xml inside is a regular file

    friend bool operator==(const CopiaLocal&, const CopiaLocal&) = default;
};

// {"bundle", "nome", "versao", "local", "caminho", "pasta", "link", "assinada"}, in this
// order; absent name and version are null.
[[nodiscard]] nlohmann::ordered_json copia_em_json(const CopiaLocal& copia);

// Reads one folder entry; none when it is no copy of the maker's.
[[nodiscard]] std::optional<CopiaLocal> ler_extensao_instalada(const std::filesystem::path& caminho,
                                                               std::string_view local);

// The copies in one extensions folder (names of steps under way left out), sorted by bundle id
// (bytes; stable, so equal ids keep the listing's order). An unreadable folder has none.
[[nodiscard]] std::vector<CopiaLocal> listar_copias_instaladas(const std::filesystem::path& pasta,
                                                               std::string_view local);

// As `listar_copias_instaladas`, for a folder already open: each entry and the files read
// inside it are reached without following a link (a copy that is a link is reported as one,
// its bundle id taken from its name). `caminho` only fills the copies' paths.
[[nodiscard]] std::vector<CopiaLocal> listar_copias_da_pasta(const PastaAberta& pasta,
                                                             const std::filesystem::path& caminho,
                                                             std::string_view local);

// The copy at the entry `nome` of the open folder `pasta` (at `caminho`), reached without
// following a link; none when it is no copy of the maker's.
[[nodiscard]] std::optional<CopiaLocal> ler_copia_da_pasta(const PastaAberta& pasta,
                                                           const std::filesystem::path& caminho,
                                                           std::string_view nome,
                                                           std::string_view local);

// The copy in the folder `aberta`, opened from the entry `nome` of the folder at `caminho`:
// its manifest and signature read through that descriptor.
[[nodiscard]] std::optional<CopiaLocal> ler_copia_aberta(const PastaAberta& aberta,
                                                         const std::filesystem::path& caminho,
                                                         std::string_view nome,
                                                         std::string_view local);

// A hidden name of a step under way (a copy half made, moved aside or being deleted): never a
// copy, whatever it holds.
[[nodiscard]] bool nome_em_andamento(std::string_view nome);

// The user's copies ("usuario") followed by the all-users copies ("comum") under the fixed
// root; without HOME only the latter.
[[nodiscard]] std::vector<CopiaLocal>
listar_copias_nos_escopos(const std::filesystem::path& raiz_sistema);

// The copy the application manages: in the user's folder, under a folder named as its
// bundle id (ASCII letters compared without case, every other byte equal).
[[nodiscard]] bool eh_copia_do_app(const CopiaLocal& copia);

} // namespace vantorell
