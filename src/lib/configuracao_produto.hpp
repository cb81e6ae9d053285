#pragma once
#include "lib/configuracao.hpp"

namespace vantorell {

// The product's settings, generated from the build's constants.
[[nodiscard]] Configuracao configuracao_produto();

} // namespace vantorell
