#include "plataforma/idiomas_preferidos.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

namespace vantorell {
namespace {

// "pt_BR.UTF-8@euro" -> "pt-BR"; "C" and "POSIX" say nothing about the user's language.
std::string etiqueta(std::string_view local) {
    const auto corte = local.find_first_of(".@");
    if (corte != std::string_view::npos) {
        local = local.substr(0, corte);
    }
    if (local.empty() || local == "C" || local == "POSIX") {
        return {};
    }
    std::string saida(local);
    for (char& c : saida) {
        if (c == '_') {
            c = '-';
        }
    }
    return saida;
}

} // namespace

std::vector<std::string> idiomas_preferidos() {
    std::vector<std::string> lista;
    // LANGUAGE is a colon-separated priority list and wins over the locale variables; empty,
    // "C" and "POSIX" entries are skipped, and a list left with nothing falls through.
    if (const char* language = std::getenv("LANGUAGE"); language != nullptr && *language != 0) {
        std::string_view resto(language);
        while (!resto.empty()) {
            const auto dois_pontos = resto.find(':');
            std::string e = etiqueta(resto.substr(0, dois_pontos));
            if (!e.empty()) {
                lista.push_back(std::move(e));
            }
            if (dois_pontos == std::string_view::npos) {
                break;
            }
            resto.remove_prefix(dois_pontos + 1);
        }
        if (!lista.empty()) {
            return lista;
        }
    }
    // The messages locale is the first of these that is set and not empty, as the C library
    // reads it. When that one is "C" or "POSIX" the user asked for untranslated messages: the
    // list stays empty (English) rather than falling through to a later variable, which the
    // one that is set overrides.
    for (const char* nome : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(nome); v != nullptr && *v != 0) {
            std::string e = etiqueta(v);
            if (!e.empty()) {
                lista.push_back(std::move(e));
            }
            break;
        }
    }
    return lista;
}

} // namespace vantorell
