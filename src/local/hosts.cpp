/*
 * Finds out which Premiere and After Effects applications run and turns a non-empty answer into a
 * refusal. The process list goes through a line filter that yields unique names, and
 * hosts_do_sistema packs the listing and its time limit into a callable. The guard knows only that
 * callable, so it works with whatever listing it is handed.
 */
#include "local/hosts.hpp"

#include "comum/espacos.hpp"
#include "comum/utf8.hpp"
#include "lib/mensagens.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

namespace vantorell {

std::vector<std::string> hosts_nas_linhas(std::span<const std::string> linhas) {
    std::vector<std::string> hosts;
    for (const std::string& bruta : linhas) {
        const std::string linha = utf8_com_substituicao(bruta);
        std::string_view texto(linha);
        if (texto.ends_with('\r')) {
            texto.remove_suffix(1);
        }
        // "/Applications/After Effects.app/Contents/MacOS/After Effects" leaves "After Effects". A
        // line without a slash is kept whole.
        if (const auto barra = texto.rfind('/'); barra != std::string_view::npos) {
            texto.remove_prefix(barra + 1);
        }
        texto = aparar_espacos(texto);
        if (!texto.starts_with("Adobe Premiere Pro") && !texto.starts_with("After Effects")) {
            continue;
        }
        // Several processes of one host give one entry. The name is copied into the list because
        // the view points into a string that ends with this round of the loop.
        if (std::ranges::find(hosts, texto) == hosts.end()) {
            hosts.emplace_back(texto);
        }
    }
    return hosts;
}

std::vector<std::string> listar_hosts_abertos(Processos& processos,
                                              std::chrono::milliseconds limite) {
    const std::vector<std::string> linhas = processos.listar(limite);
    return hosts_nas_linhas(linhas);
}

ListarHostsAbertos hosts_do_sistema(std::chrono::milliseconds limite) {
    // The callable and its copies share ownership, so the process source lives as long as one of
    // them does. A std::function needs a copyable target, which rules out capturing a unique_ptr.
    const std::shared_ptr<Processos> processos = criar_processos_do_sistema();
    return [processos, limite] {
        return listar_hosts_abertos(*processos, limite);
    };
}

std::expected<void, ErroComando> exigir_hosts_fechados(const ListarHostsAbertos& listar) {
    const std::vector<std::string> abertos = listar ? listar() : std::vector<std::string>{};
    if (abertos.empty()) {
        return {};
    }
    std::string nomes;
    for (const std::string& nome : abertos) {
        if (!nomes.empty()) {
            nomes += ", ";
        }
        nomes += nome;
    }
    return std::unexpected(erro_com_codigo(
        traduzir_preencher("Feche o Premiere e o After Effects antes ({abertos} aberto).",
                           {{"abertos", nomes}}),
        "host_aberto"));
}

} // namespace vantorell
