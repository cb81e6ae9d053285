#pragma once
#include <span>
#include <string>
#include <string_view>

namespace vantorell {

enum class Idioma { pt, en, jp };

// The current language, chosen on first use from the system's first preferred language and
// kept for the life of the process.
[[nodiscard]] Idioma idioma_atual();
[[nodiscard]] std::string_view codigo_do_idioma(Idioma idioma);
// The choice itself: "pt" gives pt, "ja" gives jp, anything else (or nothing) gives en.
[[nodiscard]] Idioma escolher_idioma(std::span<const std::string> preferidos);

} // namespace vantorell
