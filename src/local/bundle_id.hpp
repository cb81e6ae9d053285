#pragma once
#include <string_view>

namespace vantorell {

// A well-formed bundle id of the maker: 14 to 80 bytes, "com.vantorell." followed by
// something that does not start with ".", no "..", no trailing ".", only a-z, 0-9 and ".".
[[nodiscard]] bool bundle_id_valido(std::string_view texto);

} // namespace vantorell
