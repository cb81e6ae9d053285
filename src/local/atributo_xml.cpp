/*
 * Cuts a quoted value out of a text with two plain searches.
 */
#include "local/atributo_xml.hpp"

namespace vantorell {

std::optional<std::string> ler_atributo_xml(std::string_view texto, std::string_view nome) {
    std::string agulha(nome);
    agulha += "=\"";
    const auto inicio = texto.find(agulha);
    if (inicio == std::string_view::npos) {
        return std::nullopt;
    }
    // For the name "id" in `a id="x"`, inicio is 2, valor 6 and fim 7, which gives "x".
    const auto valor = inicio + agulha.size();
    const auto fim = texto.find('"', valor);
    if (fim == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(texto.substr(valor, fim - valor));
}

} // namespace vantorell
