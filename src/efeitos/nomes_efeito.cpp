/*
 * Decides by form alone, without touching the disk, which bundle, folder, version and hash texts
 * are acceptable, and maps package names to installed ones. ler_lista_de_arquivos splits a list
 * and passes each piece to nome_aex_valido, so one bad name refuses the whole list.
 */
#include "efeitos/nomes_efeito.hpp"

#include <algorithm>

namespace vantorell {
namespace {

constexpr std::string_view extensao_aex = ".aex";
constexpr std::string_view extensao_plugin = ".plugin";

// Explicit ranges instead of isalpha, so the locale has no say and a negative char is simply no
// match.
bool letra_ascii(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool digito(char c) {
    return c >= '0' && c <= '9';
}

bool hexadecimal(char c) {
    return digito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::filesystem::path pasta_dos_efeitos(const std::filesystem::path& raiz) {
    std::filesystem::path caminho = raiz;
    for (const std::string_view componente : componentes_da_pasta_dos_efeitos) {
        caminho /= componente;
    }
    return caminho;
}

// Five bytes is one stem character plus the four of .aex: A.aex passes, .aex alone does not.
bool nome_aex_valido(std::string_view nome) {
    if (nome.size() < 5 || nome.size() > 64 || !nome.ends_with(extensao_aex)) {
        return false;
    }
    const std::string_view tronco = nome.substr(0, nome.size() - extensao_aex.size());
    return std::ranges::all_of(tronco, [](char c) { return letra_ascii(c) || digito(c); });
}

std::string nome_do_plugin(std::string_view nome) {
    if (nome.size() < extensao_aex.size() || !nome.ends_with(extensao_aex)) {
        return std::string(nome);
    }
    std::string plugin(nome.substr(0, nome.size() - extensao_aex.size()));
    plugin.append(extensao_plugin);
    return plugin;
}

// Letters only, so the name stays a single path component.
bool pasta_de_efeito_valida(std::string_view nome) {
    return !nome.empty() && nome.size() <= 40 && std::ranges::all_of(nome, letra_ascii);
}

bool versao_de_efeito_valida(std::string_view versao) {
    return !versao.empty() && versao.size() <= maximo_da_versao_do_efeito &&
           std::ranges::all_of(versao, [](char c) { return digito(c) || c == '.'; });
}

bool sha256_hex_valido(std::string_view texto) {
    return texto.size() == 64 && std::ranges::all_of(texto, hexadecimal);
}

std::expected<std::vector<std::string>, CodigoAjudante>
ler_lista_de_arquivos(std::string_view texto) {
    std::vector<std::string> nomes;
    std::size_t inicio = 0;
    while (true) {
        const std::size_t virgula = texto.find(',', inicio);
        const std::string_view peca = texto.substr(
            inicio, virgula == std::string_view::npos ? std::string_view::npos : virgula - inicio);
        // The count is tested before adding, so a seventeenth name is refused. Empty text or a
        // trailing comma yields an empty piece, which fails as a name.
        if (!nome_aex_valido(peca) || nomes.size() == maximo_de_arquivos_do_efeito) {
            return std::unexpected(codigo_pedido_invalido);
        }
        nomes.emplace_back(peca);
        if (virgula == std::string_view::npos) {
            return nomes;
        }
        inicio = virgula + 1;
    }
}

} // namespace vantorell
