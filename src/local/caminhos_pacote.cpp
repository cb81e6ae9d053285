/*
 * Builds a package's paths by joining text, plus a ".part" sibling; the version enters the file
 * name only, so versions share staging and anterior.
 */
#include "local/caminhos_pacote.hpp"

#include <string>

namespace vantorell {

CaminhosPacote caminhos_do_pacote(const std::filesystem::path& pasta_do_app,
                                  std::string_view bundle, std::string_view versao) {
    std::string nome(bundle);
    nome.append("-").append(versao).append(".zxp");
    return CaminhosPacote{
        .pacote = pasta_do_app / "downloads" / nome,
        .staging = pasta_do_app / "staging" / std::string(bundle),
        .anterior = pasta_do_app / "anterior" / std::string(bundle),
    };
}

std::filesystem::path arquivo_de_transferencia(const std::filesystem::path& pacote) {
    std::filesystem::path p = pacote;
    // The dot is supplied: "a.b-1.2.zxp" becomes "a.b-1.2.part".
    return p.replace_extension("part");
}

} // namespace vantorell
