/*
 * Checks and builds bundle ids around one fixed prefix; the builder does not run the check on its
 * result.
 */
#include "local/bundle_id.hpp"

#include <algorithm>

namespace vantorell {

bool bundle_id_valido(std::string_view texto) {
    constexpr std::string_view prefixo = kPrefixoBundle;
    if (texto.size() < 14 || texto.size() > 80 || !texto.starts_with(prefixo)) {
        return false;
    }
    // The bare prefix is 14 bytes long and passes the length test, so it is refused here, before
    // the index could go past the end.
    if (texto.size() == prefixo.size() || texto[prefixo.size()] == '.') {
        return false;
    }
    if (texto.find("..") != std::string_view::npos || texto.back() == '.') {
        return false;
    }
    return std::ranges::all_of(texto, [](const char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
    });
}

std::string bundle_do_slug(std::string_view slug) {
    std::string bundle(kPrefixoBundle);
    bundle.append(slug == "ostrel-free" ? std::string_view("ostrel") : slug);
    return bundle;
}

} // namespace vantorell
