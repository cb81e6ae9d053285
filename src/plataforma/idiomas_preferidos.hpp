#pragma once
#include <string>
#include <vector>

namespace vantorell {

// The user's preferred languages, most preferred first, as language tags ("pt-BR").
[[nodiscard]] std::vector<std::string> idiomas_preferidos();

} // namespace vantorell
