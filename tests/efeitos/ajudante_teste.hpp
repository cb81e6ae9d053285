#pragma once
// The helper modes run as real child processes against a temporary system root, with the
// packages, planted links and a sentinel folder that nothing may touch.

#include "apoio/arvore_teste.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/zip_escritor.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::teste {

struct SaidaAjudante {
    std::string saida;
    std::optional<int> status;
};

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(const std::string& bytes);

// The bundle a listed name X.aex stands for, with its executable and one more file.
[[nodiscard]] std::vector<EntradaZipTeste> bundle_completo(const std::string& tronco,
                                                           const std::string& prefixo = "");

struct CenarioAjudante {
    PastaTemporaria temp;
    std::filesystem::path raiz = temp.caminho() / "raiz";
    std::filesystem::path pacotes = temp.caminho() / "pacotes";
    std::filesystem::path sentinela = temp.caminho() / "sentinela";

    CenarioAjudante();

    // The effects base folder under this root, and one effect's folder in it.
    [[nodiscard]] std::filesystem::path base() const;
    [[nodiscard]] std::filesystem::path efeito(const std::string& pasta) const;

    // Writes a package; answers its path.
    std::filesystem::path pacote(const std::string& nome, const std::vector<EntradaZipTeste>& e);

    // The five arguments of one install group, with the package's true digest.
    [[nodiscard]] std::vector<std::string> grupo(const std::filesystem::path& pacote,
                                                 const std::string& pasta,
                                                 const std::string& versao,
                                                 const std::string& lista) const;

    // Runs the helper with this command line after the program's path.
    [[nodiscard]] SaidaAjudante rodar(const std::vector<std::string>& argumentos) const;

    // Everything under the temporary folder except the effects base folder.
    [[nodiscard]] Arvore fora_dos_efeitos() const;
    [[nodiscard]] Arvore sentinela_intacta() const;
};

} // namespace vantorell::teste
