/*
 * Writes the gathered facts as one plain text and, in a separate function, masks the home folder
 * and login name in a text. The writer appends section after section to a single string through a
 * small line helper and reads nothing but the struct it is given. It does not call the masking
 * itself: a caller has to pass the finished text through the second function before it leaves the
 * machine, or paths appear as gathered.
 */
#include "local/diagnostico_relatorio.hpp"

#include "comum/utf8.hpp"

#include <algorithm>
#include <map>

namespace vantorell {
namespace {

constexpr std::string_view kTravessao = " \u2014 ";

// The separator goes only between two parts: {"a", "b"} with ", " gives "a, b", a single part
// stands alone and an empty list gives an empty string.
std::string juntar(const std::vector<std::string>& partes, std::string_view separador) {
    std::string saida;
    for (std::size_t i = 0; i < partes.size(); ++i) {
        if (i > 0) {
            saida += separador;
        }
        saida += partes[i];
    }
    return saida;
}

std::string sim_ou_nao(bool valor) {
    return valor ? "sim" : "nao";
}

std::string substituir_tudo(std::string texto, std::string_view de, std::string_view para) {
    // An empty needle is found at every position with length zero, so the loop below would never
    // advance and never end.
    if (de.empty()) {
        return texto;
    }
    std::string saida;
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t achado = texto.find(de, inicio);
        if (achado == std::string::npos) {
            saida.append(std::string_view(texto).substr(inicio));
            return saida;
        }
        saida.append(texto, inicio, achado - inicio);
        saida += para;
        // The search goes on behind the match in the source text, so inserted text is never
        // searched again and matches do not overlap: "aaa" with "aa" replaced by "x" gives "xa".
        inicio = achado + de.size();
    }
}

} // namespace

std::string escrever_relatorio(const FatosDiagnostico& f) {
    std::string r;
    const auto linha = [&r](std::string_view texto) {
        r.append(texto);
        r.push_back('\n');
    };
    linha("Vantorell App " + f.versao + std::string(kTravessao) + "diagnostico de " + f.data);
    linha("Sistema: " + f.sistema);
    linha("Site alcancavel: " + sim_ou_nao(f.alcancavel) +
          " \u00b7 Conta logada: " + sim_ou_nao(f.logado));

    linha("");
    linha("[Recusas de assinatura no log do CEP]");
    for (const std::string& recusa : f.recusas) {
        linha(recusa);
    }
    if (f.recusas.empty()) {
        linha("nenhuma");
    }

    linha("");
    linha("[Programas Adobe]");
    for (const ProgramaAdobe& p : f.programas) {
        linha(p.pasta + std::string(kTravessao) + "versao " + p.versao.value_or("?") +
              std::string(kTravessao) + "CEP ?");
    }
    if (f.programas.empty()) {
        linha("nenhum Premiere ou After Effects encontrado em /Applications");
    }
    linha("Abertos agora: " + (f.hosts.empty() ? std::string("nenhum") : juntar(f.hosts, ", ")));

    linha("");
    linha("[Chaves CSXS]");
    for (const ChavesCsxs& c : f.chaves_csxs) {
        linha("CSXS." + std::to_string(c.numero) + std::string(kTravessao) + "PlayerDebugMode=" +
              c.player_debug_mode.value_or("-") + " LogLevel=" + c.log_level.value_or("-"));
    }

    linha("");
    linha("[Extensoes Vantorell]");
    for (const CopiaNoRelatorio& c : f.copias) {
        linha(c.bundle + " " + c.versao.value_or("?") + std::string(kTravessao) + "pasta " +
              c.local + (c.nome_fora_do_padrao ? " (nome fora do padrao)" : "") +
              std::string(kTravessao) + "assinada " + sim_ou_nao(c.assinada) +
              std::string(kTravessao) + "link " + sim_ou_nao(c.link));
    }
    if (f.copias.empty()) {
        linha("nenhuma");
    }
    // Bundle ids in byte order, each with its copies' scopes in the copies' order.
    std::map<std::string, std::vector<std::string>> escopos;
    for (const CopiaNoRelatorio& c : f.copias) {
        escopos[c.bundle].push_back(c.local);
    }
    for (const auto& [bundle, locais] : escopos) {
        // Entries are counted, not distinct scopes: one copy with "usuario" and one with "comum"
        // print "(usuario, comum)", and two copies of the same scope print that scope twice.
        if (locais.size() >= 2) {
            linha("ATENCAO: " + bundle + " instalada em mais de uma pasta (" +
                  juntar(locais, ", ") + ")");
        }
    }

    linha("");
    linha("[Motor de analise]");
    for (const std::string& m : f.motor) {
        linha(m);
    }
    if (f.motor.empty()) {
        linha("nenhum");
    }
    return r;
}

std::string mascarar_relatorio(std::string relatorio, std::optional<std::string_view> home,
                               std::optional<std::string_view> usuario) {
    if (home) {
        std::string pasta = utf8_com_substituicao(*home);
        // With the slash dropped, "/Users/abc/Library" becomes "~/Library"; with it kept, the
        // result would be "~Library", and the bare folder "/Users/abc" would not match at all.
        while (!pasta.empty() && pasta.back() == '/') {
            pasta.pop_back();
        }
        // The home folder goes before the login name, which it usually contains. The other way
        // round, "/Users/abc" would already read "/Users/%USERNAME%" and the folder would no
        // longer be found.
        relatorio = substituir_tudo(std::move(relatorio), pasta, "~");
    }
    if (usuario) {
        const std::string nome = utf8_com_substituicao(*usuario);
        // A name of one or two bytes would also match inside many ordinary words of the report and
        // make it unreadable.
        if (nome.size() >= 3) {
            relatorio = substituir_tudo(std::move(relatorio), nome, "%USERNAME%");
        }
    }
    return relatorio;
}

} // namespace vantorell
