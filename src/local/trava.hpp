#pragma once
// The on-disk lock of one extension's folder, shared with the maker's panels, which take
// the same lock before swapping themselves. Its place, name and content bind both sides:
// Application Support/Vantorell/updates/{bundle id}.lock holding {"pid":N,"at":MS,"by":"app"}.

#include "api/relogio.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vantorell {

struct DonoTrava {
    std::int64_t pid = 0; // valid owners have 1 to 2147483647
    std::int64_t at = 0;  // ms since the Unix epoch (UTC)
    std::string by;

    bool operator==(const DonoTrava&) const = default;
};

// Compact, members in the order pid, at, by.
[[nodiscard]] std::string texto_do_dono(const DonoTrava& dono);
// A leading byte-order mark is skipped, members may come in any order, unknown ones are
// ignored; all three are required (`by` as a text, never looked at).
[[nodiscard]] std::optional<DonoTrava> dono_do_texto(std::string_view texto);

// Application Support/Vantorell/updates, or the temporary folder's Vantorell/updates when
// HOME is unset.
[[nodiscard]] std::filesystem::path pasta_das_travas();
[[nodiscard]] std::filesystem::path arquivo_da_trava(std::string_view bundle);

// Whether a process with that id exists (signal 0 succeeds or is refused with EPERM).
// Ids outside 1 to 2147483647 never exist: no signal is ever sent to them.
[[nodiscard]] bool processo_existe(std::int64_t pid);

// The ages that decide whether a lock is left over from an owner that is gone.
inline constexpr std::int64_t idade_maxima_da_trava_ms = 1800000;
// A lock that cannot be read yet may be one a panel has created and not yet written.
inline constexpr std::int64_t carencia_da_trava_ms = 10000;

// A held lock. Released once, by soltar_trava or when the holder goes out of scope, and
// then only when the lock file is still the one this holder created. The holder keeps the
// file open: while it does, no other file can get its inode number, so comparing inodes
// really tells our lock from one someone put in its place.
class TravaPasta {
public:
    TravaPasta(std::filesystem::path caminho, int descritor, dev_t dispositivo, ino_t inode)
        : caminho_(std::move(caminho)), descritor_(descritor), dispositivo_(dispositivo),
          inode_(inode) {}
    ~TravaPasta();
    TravaPasta(TravaPasta&& outra) noexcept;
    TravaPasta& operator=(TravaPasta&&) = delete;
    TravaPasta(const TravaPasta&) = delete;
    TravaPasta& operator=(const TravaPasta&) = delete;

    [[nodiscard]] const std::filesystem::path& caminho() const { return caminho_; }
    void soltar();

private:
    std::filesystem::path caminho_;
    int descritor_;
    dev_t dispositivo_;
    ino_t inode_;
};

// Given only by tests: called with the lock's path after a stale lock was looked at and
// before it is renamed aside, the window in which a panel may put its fresh lock in that place.
using GanchoTomadaDaTrava = void (*)(const std::filesystem::path& arquivo);

// Takes the lock for a bundle id, never waiting: a live owner is answered at once.
[[nodiscard]] std::expected<TravaPasta, std::string>
travar_pasta_da_extensao(std::string_view bundle, const Relogio& relogio,
                         GanchoTomadaDaTrava antes_de_tirar_a_velha = nullptr);
[[nodiscard]] std::expected<TravaPasta, std::string>
travar_pasta_da_extensao(std::string_view bundle);

// The lock for an id it can name, and none for any other: the maker's ids, and so every
// panel's, are all well-formed, so such a copy is no panel's update target.
[[nodiscard]] std::expected<std::optional<TravaPasta>, std::string>
travar_se_tiver_nome(std::string_view bundle);

void soltar_trava(TravaPasta& trava);

} // namespace vantorell
