/*
 * Builds CEP extension folders on disk for a test and takes snapshots of them. A test picks
 * `usuario()` or `comum()` as the parent, passes it to `copia` with text from `manifesto_cep`, and
 * compares `retratar` results taken before and after a step. Both parents lie under temporary
 * folders owned by the scenario, so the paths stop being valid when it is destroyed.
 */
#include "apoio/cenario_cep.hpp"

#include "local/pastas_cep.hpp"

#include <sys/stat.h>
#include <system_error>

namespace vantorell::teste {

std::string manifesto_cep(std::optional<std::string_view> bundle,
                          std::optional<std::string_view> nome,
                          std::optional<std::string_view> versao) {
    std::string texto = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest";
    // A present but empty value is still written, as `Name=""`, unlike an absent one. Values go in
    // exactly as given, so they must already be valid attribute text.
    const auto atributo = [&](std::string_view chave, std::optional<std::string_view> valor) {
        if (valor) {
            texto.append(" ").append(chave).append("=\"").append(*valor).append("\"");
        }
    };
    atributo("ExtensionBundleId", bundle);
    atributo("ExtensionBundleName", nome);
    atributo("ExtensionBundleVersion", versao);
    texto += " Version=\"7.0\">\n  <ExtensionList/>\n</ExtensionManifest>\n";
    return texto;
}

CenarioCep::CenarioCep() = default;

std::filesystem::path CenarioCep::usuario() const {
    return home() / "Library" / "Application Support" / "Adobe" / "CEP" / "extensions";
}

std::filesystem::path CenarioCep::comum() const {
    return pasta_cep_comum(raiz());
}

std::filesystem::path CenarioCep::copia(const std::filesystem::path& pasta, std::string_view nome,
                                        std::optional<std::string> manifesto, bool assinada) const {
    const auto caminho = pasta / nome;
    // Created before either optional file, so a copy with no manifest and no signature still
    // exists as an empty folder.
    std::filesystem::create_directories(caminho);
    if (manifesto) {
        escrever_arquivo(caminho / "CSXS" / "manifest.xml", *manifesto);
    }
    if (assinada) {
        escrever_arquivo(caminho / "META-INF" / "signatures.xml", "<signatures/>");
    }
    return caminho;
}

RetratoPasta retratar(const std::filesystem::path& pasta) {
    RetratoPasta retrato;
    std::error_code erro;
    for (std::filesystem::recursive_directory_iterator it(pasta, erro), fim; !erro && it != fim;
         it.increment(erro)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) {
            retrato.emplace(it->path().string(), "?"); // each path comes once
            continue;
        }
        // `st_mode` carries both type and permissions, in decimal here: a regular 0644 file of 12
        // bytes starts with "33188 12". The nanoseconds are not zero-padded, so the text suits
        // equality checks, not ordering by time.
        retrato[it->path().string()] =
            std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return retrato;
}

} // namespace vantorell::teste
