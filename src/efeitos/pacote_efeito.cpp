#include "efeitos/pacote_efeito.hpp"

#include "comum/caixa_ascii.hpp"
#include "efeitos/entrada_do_pacote.hpp"
#include "efeitos/nomes_efeito.hpp"
#include "efeitos/remocao_efeito.hpp"
#include "lib/mensagens.hpp"

#include <sys/stat.h>

namespace vantorell {
namespace {

// A trailing backslash counts too, since some Windows zip tools write folder entries that way.
bool entrada_de_pasta(const EntradaZip& entrada) {
    return entrada.nome.ends_with('/') || entrada.nome.ends_with('\\');
}

std::string texto_nome_inseguro(const EntradaZip& entrada) {
    return traduzir_preencher("nome de arquivo inseguro no pacote: {nome}",
                              {{"nome", entrada.nome}});
}

std::string tronco(std::string_view nome_aex) {
    return std::string(nome_aex.substr(0, nome_aex.size() - 4));
}

// A loose file outside every bundle: only listed ".aex" files and ".bat" or ".txt" ones.
std::expected<void, std::string> conferir_arquivo_solto(const std::vector<std::string>& componentes,
                                                        std::span<const std::string> nomes) {
    const std::string base = componentes.empty() ? std::string() : componentes.back();
    // As for bundles, lowering the ASCII letters decides these suffixes exactly.
    const std::string minusculo = minusculas_ascii(base);
    // The comparison ignores ASCII case on both sides, so GLOW.AEX is accepted for a listed
    // Glow.aex.
    if (minusculo.ends_with(".aex")) {
        for (const std::string& nome : nomes) {
            if (igual_sem_caixa_ascii(base, nome)) {
                return {};
            }
        }
        return std::unexpected(
            traduzir_preencher("{base} não faz parte deste efeito", {{"base", base}}));
    }
    if (minusculo.ends_with(".bat") || minusculo.ends_with(".txt")) {
        return {};
    }
    return std::unexpected(
        traduzir_preencher("{base} não pertence a um pacote de efeito", {{"base", base}}));
}

// The permission bits of an extracted file: executables of Contents/MacOS, and files recorded
// with an execute bit, get 0755; the rest 0644. Nothing else of the recorded mode survives.
mode_t permissoes_do_arquivo(const EntradaZip& entrada, const std::vector<std::string>& seguintes) {
    // Matches paths such as Contents/MacOS/Glow, whatever mode the archive recorded, so the
    // bundle's program can run.
    if (seguintes.size() == 3 && seguintes[1] == "MacOS") {
        return 0755;
    }
    // Any one of the three execute bits is enough: 0744 & 0111 is 0100, giving 0755, while 0640
    // gives 0 and falls to 0644.
    if (entrada.permissoes && (*entrada.permissoes & 0111) != 0) {
        return 0755;
    }
    return 0644;
}

// The folder that will hold the file, created with its missing parents under the staging
// bundle, never through a link.
std::expected<PastaAberta, CodigoAjudante> abrir_pai(const PastaAberta& pasta_do_efeito,
                                                     const std::string& novo,
                                                     const std::vector<std::string>& seguintes) {
    auto atual = criar_e_abrir_subpasta(pasta_do_efeito, novo);
    // Stops before the last component, which is the file itself: for Contents/MacOS/Glow it opens
    // Contents and then MacOS. A failure ends the loop and is reported below.
    for (std::size_t i = 0; atual && i + 1 < seguintes.size(); ++i) {
        atual = criar_e_abrir_subpasta(*atual, seguintes[i]);
    }
    if (!atual) {
        return std::unexpected(codigo_do_erro_io(atual.error().value()));
    }
    return std::move(*atual);
}

} // namespace

// Follows the depth piece by piece and refuses a name the moment it climbs above its start. For
// a/../b the depth goes 1, 0, 1 and passes; for a/../../b it reaches -1 and fails. Empty pieces
// and single dots leave it unchanged.
bool nome_seguro_no_pacote(std::string_view nome) {
    if (nome.find('\0') != std::string_view::npos || nome.starts_with('/')) {
        return false;
    }
    long nivel = 0;
    std::size_t inicio = 0;
    while (inicio <= nome.size()) {
        std::size_t barra = nome.find('/', inicio);
        if (barra == std::string_view::npos) {
            barra = nome.size();
        }
        const std::string_view peca = nome.substr(inicio, barra - inicio);
        if (peca == "..") {
            if (--nivel < 0) {
                return false;
            }
        } else if (!peca.empty() && peca != ".") {
            ++nivel;
        }
        inicio = barra + 1;
    }
    return true;
}

std::expected<void, std::string> conferir_pacote_efeito(ZipLeitor& zip,
                                                        std::span<const std::string> nomes) {
    std::vector<bool> completo(nomes.size(), false);
    const auto& entradas = zip.entradas();
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        const EntradaZip& entrada = entradas[i];
        if (!zip.abrir_entrada(i)) {
            return std::unexpected(traduzir("pacote corrompido"));
        }
        // Comes before the folder skip, so a link or an unsafe name is refused even when it ends
        // in a slash.
        if (!nome_seguro_no_pacote(entrada.nome) || entrada.tipo == TipoEntradaZip::link) {
            return std::unexpected(texto_nome_inseguro(entrada));
        }
        if (entrada_de_pasta(entrada)) {
            continue;
        }
        const std::vector<std::string> componentes = componentes_do_caminho(entrada.nome);
        auto classe = classificar_entrada(componentes, nomes);
        if (!classe) {
            return std::unexpected(std::move(classe.error()));
        }
        if (const auto* dentro = std::get_if<DentroDoBundle>(&*classe)) {
            const auto& s = dentro->seguintes;
            // Only the main executable marks a bundle complete, with exact case: Glow.aex needs
            // Contents/MacOS/Glow. Other files inside the bundle pass without setting the flag.
            if (s.size() == 3 && s[0] == "Contents" && s[1] == "MacOS" &&
                s[2] == tronco(nomes[dentro->indice])) {
                completo[dentro->indice] = true;
            }
            continue;
        }
        if (auto solto = conferir_arquivo_solto(componentes, nomes); !solto) {
            return solto;
        }
    }
    for (std::size_t i = 0; i < nomes.size(); ++i) {
        if (!completo[i]) {
            // Untranslated, as the page has always shown it.
            return std::unexpected("falta " + nome_do_plugin(nomes[i]) + " no pacote");
        }
    }
    return {};
}

std::expected<void, std::string> conferir_pacote_efeito(int descritor,
                                                        std::span<const std::string> nomes) {
    auto zip = ZipLeitor::abrir(descritor);
    if (!zip) {
        return std::unexpected(traduzir("o pacote não é um zip válido"));
    }
    return conferir_pacote_efeito(*zip, nomes);
}

std::expected<std::vector<TrocaPendente>, CodigoAjudante>
extrair_efeitos(ZipLeitor& zip, std::span<const std::string> nomes,
                const PastaAberta& pasta_do_efeito, const LimitesEfeito& limites) {
    std::vector<TrocaPendente> pendentes;
    for (const std::string& nome : nomes) {
        TrocaPendente troca;
        troca.final = nome_do_plugin(nome);
        troca.novo = troca.final + std::string(sufixo_novo);
        const auto tipo = tipo_da_entrada(pasta_do_efeito, troca.final);
        if (tipo && *tipo == TipoEntrada::link) {
            return std::unexpected(codigo_caminho_link);
        }
        if (auto limpo = remover_se_existir(pasta_do_efeito, troca.novo); !limpo) {
            return std::unexpected(codigo_do_erro_io(limpo.error().value()));
        }
        // A bundle that a dead removal or undo left on its way out is nobody's any more.
        limpar_bundles_de_saida(pasta_do_efeito, troca.final);
        pendentes.push_back(std::move(troca));
    }

    std::uint64_t extraidos = 0;
    const auto& entradas = zip.entradas();
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        const EntradaZip& entrada = entradas[i];
        if (!zip.abrir_entrada(i)) {
            return std::unexpected(codigo_pacote_recusado);
        }
        if (entrada_de_pasta(entrada)) {
            continue;
        }
        if (!nome_seguro_no_pacote(entrada.nome) || entrada.tipo == TipoEntradaZip::link) {
            return std::unexpected(codigo_pacote_recusado);
        }
        auto classe = classificar_entrada(componentes_do_caminho(entrada.nome), nomes);
        if (!classe) {
            return std::unexpected(codigo_pacote_recusado);
        }
        const auto* dentro = std::get_if<DentroDoBundle>(&*classe);
        if (dentro == nullptr) {
            continue;
        }
        // The declared size bounds what is read (more data than declared is refused), so a
        // bomb stops at these caps.
        extraidos += entrada.tamanho;
        if (entrada.tamanho > limites.por_entrada || extraidos > limites.extraido) {
            return std::unexpected(codigo_pacote_recusado);
        }
        auto pai = abrir_pai(pasta_do_efeito, pendentes[dentro->indice].novo, dentro->seguintes);
        if (!pai) {
            return std::unexpected(pai.error());
        }
        auto dados = zip.ler_entrada(i, limites.por_entrada);
        if (!dados) {
            return std::unexpected(codigo_pacote_recusado);
        }
        if (auto gravado = gravar_arquivo_novo(*pai, dentro->seguintes.back(), *dados,
                                               permissoes_do_arquivo(entrada, dentro->seguintes));
            !gravado) {
            return std::unexpected(codigo_do_erro_io(gravado.error().value()));
        }
    }
    return pendentes;
}

} // namespace vantorell
