#pragma once
#include <string_view>

namespace vantorell {

// A slug names one extension of the maker: 1 to 40 bytes, each a-z, 0-9 or "-".
// Paths are built from it, so nothing else may pass.
[[nodiscard]] bool slug_valido(std::string_view texto);

} // namespace vantorell
