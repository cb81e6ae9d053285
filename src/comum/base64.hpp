#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/"), decoded strictly: the length is a
// multiple of four, "=" only as one or two final padding characters, the unused bits of the
// last group are zero, no white space or other characters anywhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

[[nodiscard]] std::optional<std::vector<unsigned char>> base64_decodificar(std::string_view texto);
[[nodiscard]] std::string base64_codificar(std::string_view bytes);

} // namespace vantorell
