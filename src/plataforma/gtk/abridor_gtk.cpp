/*
 * Hands an address to GIO's default handler for its URI scheme and returns the GError text, or a
 * fixed message without one.
 */
#include "plataforma/gtk/abridor_gtk.hpp"

#include <gio/gio.h>

namespace vantorell {

std::optional<std::string> abrir_no_navegador_padrao(const std::string& endereco) {
    GError* erro = nullptr;
    if (g_app_info_launch_default_for_uri(endereco.c_str(), nullptr, &erro) != FALSE) {
        return std::nullopt;
    }
    std::string texto = erro != nullptr ? erro->message : "falha ao abrir o navegador";
    g_clear_error(&erro);
    return texto;
}

} // namespace vantorell
