/*
 * Turns the finished list into the JSON answer, from the outer object down to its items and their
 * copies. The ordered JSON type keeps keys as inserted, so the order of the assignments is the
 * order in the output. An absent optional becomes null and its key stays present.
 */
#include "local/lista.hpp"

namespace vantorell {
namespace {

nlohmann::ordered_json texto_ou_nulo(const std::optional<std::string>& texto) {
    return texto ? nlohmann::ordered_json(*texto) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json copias_em_json(const std::vector<CopiaLocal>& copias) {
    // Starting from an explicit array makes an empty vector come out as []; a default JSON value
    // would come out as null.
    nlohmann::ordered_json lista = nlohmann::ordered_json::array();
    for (const CopiaLocal& c : copias) {
        lista.push_back(copia_em_json(c));
    }
    return lista;
}

} // namespace

nlohmann::ordered_json item_em_json(const ItemLista& item) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["slug"] = item.slug;
    o["nome"] = item.nome;
    o["bundle"] = item.bundle;
    o["instalada"] = item.instalada ? copia_em_json(*item.instalada) : nullptr;
    o["outras"] = copias_em_json(item.outras);
    o["antigas"] = copias_em_json(item.antigas);
    o["resumo"] = texto_ou_nulo(item.resumo);
    o["hosts"] = item.hosts;
    o["ultima"] = texto_ou_nulo(item.estado.ultima);
    o["atualizacao"] = item.estado.atualizacao;
    // Also an explicit array, so an item without changes still carries a list.
    nlohmann::ordered_json mudancas = nlohmann::ordered_json::array();
    for (const Mudanca& m : item.estado.mudancas) {
        mudancas.push_back(mudanca_para_json(m));
    }
    o["mudancas"] = std::move(mudancas);
    o["aviso"] = texto_ou_nulo(item.estado.aviso);
    o["nesteSistema"] = item.estado.nesteSistema;
    o["semSuporteAqui"] = item.estado.semSuporteAqui;
    return o;
}

nlohmann::ordered_json lista_em_json(const Lista& lista) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["logado"] = lista.logado;
    o["offline"] = lista.offline;
    nlohmann::ordered_json itens = nlohmann::ordered_json::array();
    for (const ItemLista& item : lista.itens) {
        // An offline list has no items and gives "itens": [].
        itens.push_back(item_em_json(item));
    }
    o["itens"] = std::move(itens);
    o["hostsAbertos"] = lista.hosts_abertos;
    o["semCatalogo"] = lista.sem_catalogo;
    return o;
}

} // namespace vantorell
