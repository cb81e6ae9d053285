/*
 * Translates a Portuguese text by using the text itself as the key into the message table, and can
 * then fill its placeholders. The forms without a language take it from idioma_atual and pass on
 * to the `_em` forms. Filling runs on the translated template, so each language may place its
 * placeholders where its grammar needs them.
 */
#include "lib/mensagens.hpp"

#include "lib/tabela_mensagens.hpp"

namespace vantorell {

std::string traduzir_em(Idioma idioma, std::string_view texto) {
    if (idioma == Idioma::pt) {
        return std::string(texto);
    }
    for (const LinhaMensagem& linha : tabela_mensagens()) {
        // The match is byte for byte, so a template must arrive with its placeholders still
        // unfilled.
        if (linha.pt.size() == texto.size() && linha.pt == texto) {
            return std::string(idioma == Idioma::en ? linha.en : linha.jp);
        }
    }
    return std::string(texto);
}

std::string traduzir(std::string_view texto) {
    return traduzir_em(idioma_atual(), texto);
}

std::string traduzir_preencher_em(Idioma idioma, std::string_view modelo,
                                  std::initializer_list<ParMensagem> pares) {
    const std::string traduzido = traduzir_em(idioma, modelo);
    std::string saida;
    saida.reserve(traduzido.size());
    std::string_view resto = traduzido;
    while (!resto.empty()) {
        const auto abre = resto.find('{');
        if (abre == std::string_view::npos) {
            break;
        }
        const auto fecha = resto.find('}', abre + 1);
        if (fecha == std::string_view::npos) {
            break;
        }
        const std::string_view nome = resto.substr(abre + 1, fecha - abre - 1);
        const ValorMensagem* valor = nullptr;
        for (const ParMensagem& par : pares) {
            if (par.first == nome) {
                valor = &par.second;
                break;
            }
        }
        // In "{x {e}" the first name read is "x {e", which matches no pair; only the "{" is passed
        // over, and the next round finds "{e}".
        if (valor == nullptr) {
            // Not a placeholder we fill: keep the "{" and look again after it.
            saida.append(resto.substr(0, abre + 1));
            resto.remove_prefix(abre + 1);
            continue;
        }
        saida.append(resto.substr(0, abre));
        saida.append(valor->texto());
        resto.remove_prefix(fecha + 1);
    }
    // What follows the last filled placeholder, including an unclosed "{", is copied unchanged.
    saida.append(resto);
    return saida;
}

std::string traduzir_preencher(std::string_view modelo, std::initializer_list<ParMensagem> pares) {
    return traduzir_preencher_em(idioma_atual(), modelo, pares);
}

} // namespace vantorell
