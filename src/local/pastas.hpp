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

// HOME/Library/Application Support; none when HOME is unset.
[[nodiscard]] std::optional<std::filesystem::path> pasta_application_support();

} // namespace vantorell
