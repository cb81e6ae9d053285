#pragma once
#include <string_view>

namespace vantorell {

// Removes leading and trailing Unicode White_Space characters from UTF-8 text.
// Bytes that are not valid UTF-8 are never trimmed.
[[nodiscard]] std::string_view aparar_espacos(std::string_view texto);

} // namespace vantorell
