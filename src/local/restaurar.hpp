#pragma once
// Putting an extension's kept previous copy back in place. Used by the roll back command and
// by the post-install check when a host refused a new version.

#include "local/mover.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace vantorell {

// Swaps the copy in the previous-copy slot into the user's extensions folder; the copy that
// was there becomes the new previous copy. On any failure nothing is lost: the destination
// keeps its copy and the slot gets back what it held.
[[nodiscard]] std::expected<void, std::string>
restaurar_anterior(std::string_view bundle, const InjecaoDeFalhas& falhas = sem_falhas());

// Drops every post-install record of the bundle id and writes the rest back.
void esquecer_conferencias(std::string_view bundle);

} // namespace vantorell
