/*
 * Cuts a package entry's path into components and decides from them which listed bundle, if any,
 * the entry goes into. classificar_entrada works on components as componentes_do_caminho yields
 * them, so it relies on "." and ".." being gone already. Its answer holds an index into the
 * caller's list of names, which must keep its order while the index is in use.
 */
#include "efeitos/entrada_do_pacote.hpp"

#include "comum/caixa_ascii.hpp"
#include "comum/utf8.hpp"
#include "efeitos/nomes_efeito.hpp"
#include "lib/mensagens.hpp"

namespace vantorell {
namespace {

// Lowering a non-ASCII character never yields one of the letters of ".plugin" (the only
// such mappings give "k", "i" followed by a combining dot, and "å"), so lowering the ASCII
// letters decides the suffix exactly as lowering the whole text would.
bool componente_de_bundle(std::string_view componente) {
    return minusculas_ascii(componente).ends_with(".plugin");
}

std::string juntar(std::span<const std::string> componentes) {
    std::string texto;
    for (const std::string& componente : componentes) {
        if (!texto.empty()) {
            texto.push_back('/');
        }
        texto.append(componente);
    }
    return texto;
}

} // namespace

std::vector<std::string> componentes_do_caminho(std::string_view caminho) {
    std::vector<std::string> componentes;
    std::size_t inicio = 0;
    // ".." is dropped, not resolved: "/A.plugin//Contents/../x" gives "A.plugin", "Contents", "x".
    // A path ending in "/" takes one more pass with an empty piece, and the last pass leaves
    // inicio at size + 1, which ends the loop.
    while (inicio <= caminho.size()) {
        std::size_t barra = caminho.find('/', inicio);
        if (barra == std::string_view::npos) {
            barra = caminho.size();
        }
        const std::string_view peca = caminho.substr(inicio, barra - inicio);
        if (!peca.empty() && peca != "." && peca != "..") {
            componentes.push_back(utf8_com_substituicao(peca));
        }
        inicio = barra + 1;
    }
    return componentes;
}

std::expected<ClasseDaEntrada, std::string>
classificar_entrada(std::span<const std::string> componentes,
                    std::span<const std::string> nomes_listados) {
    for (std::size_t posicao = 0; posicao < componentes.size(); ++posicao) {
        const std::string& bundle = componentes[posicao];
        // The first bundle component settles the result, and whatever stands before it is left
        // out. With A.plugin as the bundle of listed name 0, "pasta/A.plugin/Contents/B.plugin/x"
        // gives index 0 and "Contents", "B.plugin", "x"; B.plugin is not looked up.
        if (!componente_de_bundle(bundle)) {
            continue;
        }
        std::size_t indice = 0;
        while (indice < nomes_listados.size() &&
               !igual_sem_caixa_ascii(bundle, nome_do_plugin(nomes_listados[indice]))) {
            ++indice;
        }
        if (indice == nomes_listados.size()) {
            return std::unexpected(
                traduzir_preencher("{base} não faz parte deste efeito", {{"base", bundle}}));
        }
        const auto seguintes = componentes.subspan(posicao + 1);
        // Unlike the bundle's name, "Contents" must match in case. An entry for the bundle folder
        // alone has nothing after it and is refused too.
        if (seguintes.empty() || seguintes.front() != "Contents") {
            return std::unexpected(traduzir_preencher("{base} não pertence a um pacote de efeito",
                                                      {{"base", juntar(componentes)}}));
        }
        return DentroDoBundle{indice, {seguintes.begin(), seguintes.end()}};
    }
    return ForaDosBundles{};
}

} // namespace vantorell
