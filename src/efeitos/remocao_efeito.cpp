#include "efeitos/remocao_efeito.hpp"

#include "efeitos/trocas_efeito.hpp"

namespace vantorell {

std::expected<void, std::error_code> remover_bundle_inteiro(const PastaAberta& pasta,
                                                            const std::string& nome) {
    const std::string aparte = nome + std::string(sufixo_removendo);
    if (auto sobra = remover_se_existir(pasta, aparte); !sobra) {
        return sobra;
    }
    const auto tipo = tipo_da_entrada(pasta, nome);
    if (!tipo) {
        return std::unexpected(tipo.error());
    }
    if (*tipo != TipoEntrada::pasta) {
        return remover_se_existir(pasta, nome);
    }
    if (auto fora = renomear(pasta, nome, aparte); !fora) {
        return fora;
    }
    return remover_se_existir(pasta, aparte);
}

void limpar_bundles_de_saida(const PastaAberta& pasta, const std::string& final) {
    // The undo deletes a bundle parked at ".anterior" through `remover_bundle_inteiro`,
    // which moves it on to ".anterior.removendo" first.
    std::string removendo = final;
    removendo.append(sufixo_removendo);
    std::string anterior_removendo = final;
    anterior_removendo.append(sufixo_anterior).append(sufixo_removendo);
    for (const std::string& nome : {removendo, anterior_removendo}) {
        (void)remover_se_existir(pasta, nome);
    }
}

void limpar_sobras_do_bundle(const PastaAberta& pasta, const std::string& final) {
    for (const std::string_view sufixo : {sufixo_novo, sufixo_anterior}) {
        (void)remover_se_existir(pasta, final + std::string(sufixo));
    }
    limpar_bundles_de_saida(pasta, final);
}

} // namespace vantorell
