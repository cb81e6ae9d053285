/*
 * Finds the running program's path through /proc and writes it, with the version, as a small JSON
 * file in the app folder. The path travels as an optional: when the lookup failed, nothing is
 * written and a file from an earlier start stays as it was.
 */
#include "lib/inicio_presenca.hpp"

#include "comum/gravacao_atomica.hpp"
#include "comum/json_escrita.hpp"
#include "comum/utf8.hpp"
#include "painel/pasta_do_app.hpp"

#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

namespace vantorell {

std::optional<std::string> caminho_do_executavel() {
    // readlink does not say when it truncated: grow until the answer fits with room to spare.
    for (std::size_t tamanho = 256; tamanho <= 65536; tamanho *= 4) {
        std::vector<char> bytes(tamanho);
        const ssize_t n = ::readlink("/proc/self/exe", bytes.data(), bytes.size());
        if (n < 0) {
            return std::nullopt;
        }
        // A completely full buffer counts as truncated, so a 256-byte path is read again with
        // 1024. readlink adds no terminator, hence the explicit length.
        if (static_cast<std::size_t>(n) < bytes.size()) {
            return std::string(bytes.data(), static_cast<std::size_t>(n));
        }
    }
    return std::nullopt;
}

std::string texto_da_presenca(std::string_view executavel, std::string_view versao) {
    nlohmann::ordered_json presenca = nlohmann::ordered_json::object();
    presenca["protocol"] = 1u;
    presenca["exe"] = utf8_com_substituicao(executavel);
    presenca["versao"] = std::string(versao);
    return escrever_json(presenca);
}

std::filesystem::path arquivo_de_presenca() {
    return pasta_do_app() / "presenca.json";
}

void gravar_presenca(const std::optional<std::string>& executavel, std::string_view versao) {
    if (!executavel) {
        return;
    }
    (void)gravar_atomico(arquivo_de_presenca(), texto_da_presenca(*executavel, versao));
}

} // namespace vantorell
