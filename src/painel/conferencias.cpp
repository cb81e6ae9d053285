/*
 * Loads and saves the list of versions awaiting confirmation as one JSON array. Reading goes from
 * file to text to checked records, and an unreadable file or a damaged text both end as an empty
 * list. Writing goes the other way and replaces the whole content. registrar_conferencia joins the
 * two, and nothing is cached between calls, so each one starts from what the file holds at that
 * moment.
 */
#include "painel/conferencias.hpp"

#include "comum/arquivos.hpp"
#include "comum/gravacao_atomica.hpp"
#include "comum/json_campos.hpp"
#include "comum/json_escrita.hpp"
#include "comum/json_estrito.hpp"
#include "comum/utf8.hpp"
#include "local/bundle_id.hpp"
#include "painel/pasta_do_app.hpp"
#include "painel/slug.hpp"

#include <algorithm>

namespace vantorell {
namespace {

// The member names must stay equal to those texto_das_conferencias writes, or records saved by one
// would not be read back by the other.
Campo<Conferencia> conferencia_de(const nlohmann::json& valor) {
    LeituraRegistro r(valor);
    Conferencia c;
    r.ler(c.slug, texto_exigido(valor, "slug"));
    r.ler(c.bundle, texto_exigido(valor, "bundle"));
    r.ler(c.versao, texto_exigido(valor, "versao"));
    r.ler(c.anterior, texto_opcional(valor, "anterior"));
    r.ler(c.trocado_em, inteiro_exigido<std::int64_t>(valor, "trocadoEm"));
    r.ler(c.sessoes_sem_batimento, inteiro<std::uint32_t>(valor, "sessoesSemBatimento", 0));
    r.ler(c.avisado, booleano(valor, "avisado", false));
    return r.concluir(std::move(c));
}

} // namespace

std::filesystem::path arquivo_de_conferencia() {
    return pasta_do_app() / "conferir.json";
}

std::vector<Conferencia> conferencias_do_texto(std::string_view texto) {
    if (!utf8_valido(texto)) {
        return {};
    }
    auto valor = ler_json_estrito(texto, Bom::recusar);
    if (!valor || !valor->is_array()) {
        return {};
    }
    std::vector<Conferencia> lista;
    for (const auto& elemento : *valor) {
        auto c = conferencia_de(elemento);
        if (!c) {
            // One unreadable record discards the good ones already collected too, whereas a
            // readable record with a malformed slug or bundle id below costs only itself.
            return {};
        }
        if (slug_valido(c->slug) && bundle_id_valido(c->bundle)) {
            lista.push_back(std::move(*c));
        }
    }
    return lista;
}

std::string texto_das_conferencias(const std::vector<Conferencia>& lista) {
    // The ordered type keeps the members in the order they are assigned; the plain json type would
    // sort them by name.
    nlohmann::ordered_json arranjo = nlohmann::ordered_json::array();
    for (const Conferencia& c : lista) {
        nlohmann::ordered_json o;
        o["slug"] = c.slug;
        o["bundle"] = c.bundle;
        o["versao"] = c.versao;
        // A missing earlier version is written as an explicit null, so the member is present in
        // each record.
        o["anterior"] = c.anterior ? nlohmann::ordered_json(*c.anterior) : nullptr;
        o["trocadoEm"] = c.trocado_em;
        o["sessoesSemBatimento"] = c.sessoes_sem_batimento;
        o["avisado"] = c.avisado;
        arranjo.push_back(std::move(o));
    }
    return escrever_json(arranjo);
}

std::vector<Conferencia> ler_conferencias() {
    const auto texto = ler_arquivo_limitado(arquivo_de_conferencia(), kLimiteArquivoDeEstado);
    if (!texto) {
        return {};
    }
    return conferencias_do_texto(*texto);
}

void gravar_conferencias(const std::vector<Conferencia>& lista) {
    (void)gravar_atomico(arquivo_de_conferencia(), texto_das_conferencias(lista));
}

void registrar_conferencia(const Conferencia& registro) {
    std::vector<Conferencia> lista = ler_conferencias();
    // Matching is by bundle id alone, so a new version of the same bundle starts over with its own
    // swap time, session count and notice flag.
    std::erase_if(lista, [&](const Conferencia& c) { return c.bundle == registro.bundle; });
    lista.push_back(registro);
    gravar_conferencias(lista);
}

} // namespace vantorell
