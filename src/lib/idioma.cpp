#include "lib/idioma.hpp"

#include "comum/caixa_ascii.hpp"
#include "plataforma/idiomas_preferidos.hpp"

#include <mutex>

namespace vantorell {
namespace {

// Asks the platform once; only the first entry counts.
Idioma detectar_idioma() {
    return escolher_idioma(idiomas_preferidos());
}

} // namespace

Idioma escolher_idioma(std::span<const std::string> preferidos) {
    if (preferidos.empty()) {
        return Idioma::en;
    }
    std::string_view primeiro = preferidos.front();
    const auto corte = primeiro.find_first_of("-_");
    if (corte != std::string_view::npos) {
        primeiro = primeiro.substr(0, corte);
    }
    const std::string base = minusculas_ascii(primeiro);
    if (base == "pt") {
        return Idioma::pt;
    }
    if (base == "ja") {
        return Idioma::jp;
    }
    return Idioma::en;
}

Idioma idioma_atual() {
    // Threads that arrive during the first detection wait for it; call_once publishes the value,
    // so later reads need no lock.
    static std::once_flag uma_vez;
    static Idioma idioma = Idioma::en;
    std::call_once(uma_vez, [] { idioma = detectar_idioma(); });
    return idioma;
}

std::string_view codigo_do_idioma(Idioma idioma) {
    switch (idioma) {
    case Idioma::pt:
        return "pt";
    case Idioma::jp:
        return "jp";
    case Idioma::en:
        break;
    }
    return "en";
}

} // namespace vantorell
