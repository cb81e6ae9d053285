#pragma once
// The user's folders. HOME is the one setting-like value read from the environment;
// it is taken byte for byte, whatever it holds.

#include <filesystem>
#include <optional>

namespace vantorell {

// HOME as given; none only when it is unset (an empty HOME is the empty path).
[[nodiscard]] std::optional<std::filesystem::path> pasta_home();

// The system's temporary folder, used where HOME is unset. Fixed rather than taken from
// TMPDIR, so that no other environment value can move the program's files.
[[nodiscard]] std::filesystem::path pasta_temporaria();

// Tests only: the folder `pasta_temporaria` answers in this process from now on, so that a
// test never touches the machine's shared one; the empty path puts "/tmp" back.
void usar_pasta_temporaria(std::filesystem::path pasta);

// HOME/Library/Application Support; none when HOME is unset.
[[nodiscard]] std::optional<std::filesystem::path> pasta_application_support();

// `base`/Vantorell/App, each level created 0700 when missing, when both levels are real
// folders (no link) of the running user that nobody else may write into; none otherwise.
// Every other user can create names in a shared temporary folder, so a folder found there
// is used only when it is provably this user's own.
[[nodiscard]] std::optional<std::filesystem::path>
pasta_propria_sob(const std::filesystem::path& base);

// Stands for an app folder that may not be used: every read of a file under it fails and
// every folder or file creation fails (a device is not a folder), so nothing is kept.
inline const std::filesystem::path kPastaInutilizavel = "/dev/null/Vantorell/App";

// The app folder when HOME is unset: `pasta_propria_sob` of the temporary folder, or
// `kPastaInutilizavel` when that is not this user's own.
[[nodiscard]] std::filesystem::path pasta_do_app_sem_home();

} // namespace vantorell
