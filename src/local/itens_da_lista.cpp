/*
 * Builds the list's items in three steps: valid catalog entries first, then local copies that no
 * item claims, then the copies are attached and the result is sorted by name. The order matters,
 * because an unclaimed copy can be recognised only once the catalog's items exist, and attaching
 * needs the full set of items. The slug and bundle id of an accepted item block later duplicates.
 * The input spans are only read, so the items own their data.
 */
#include "local/itens_da_lista.hpp"

#include "comum/minusculas.hpp"
#include "local/bundle_id.hpp"
#include "painel/slug.hpp"

#include <algorithm>
#include <string_view>

namespace vantorell {
namespace {

bool contem(const std::vector<std::string>& textos, std::string_view texto) {
    return std::ranges::find(textos, texto) != textos.end();
}

bool slug_tomado(const std::vector<ItemEmMontagem>& itens, std::string_view slug) {
    return std::ranges::any_of(itens, [&](const ItemEmMontagem& m) { return m.item.slug == slug; });
}

// The slug of a copy that no catalog item claims; none when it cannot name an item.
std::optional<std::string> slug_da_copia(const CopiaLocal& copia,
                                         const std::vector<ItemEmMontagem>& itens) {
    std::string_view resto = copia.bundle;
    // The prefix may stand more than once: prefix + prefix + "abc" ends as "abc". A bundle id made
    // of nothing but prefixes ends empty and names no item.
    while (resto.starts_with(kPrefixoBundle)) {
        resto.remove_prefix(kPrefixoBundle.size());
    }
    if (resto.empty()) {
        return std::nullopt;
    }
    std::string slug(resto);
    // The free edition shares its product's bundle id.
    if (slug == "ostrel" && !slug_tomado(itens, "ostrel")) {
        slug = "ostrel-free";
    }
    // The renamed slug is checked like any other: later commands pick items by slug, so two
    // items may never share one.
    if (!slug_valido(slug) || slug_tomado(itens, slug)) {
        return std::nullopt;
    }
    return slug;
}

void juntar_copias(ItemEmMontagem& montagem, std::span<const CopiaLocal> copias) {
    ItemLista& item = montagem.item;
    // At most one copy is chosen. The app's own copy is looked for in a full pass of its own, so a
    // linked copy listed earlier cannot win over it.
    std::optional<std::size_t> escolhida;
    for (std::size_t i = 0; i < copias.size() && !escolhida; ++i) {
        if (copias[i].bundle == item.bundle && eh_copia_do_app(copias[i])) {
            escolhida = i;
        }
    }
    // Without the app's own copy, a developer's linked copy in the user's folder stands in.
    for (std::size_t i = 0; i < copias.size() && !escolhida; ++i) {
        if (copias[i].bundle == item.bundle && copias[i].local == kLocalUsuario && copias[i].link) {
            escolhida = i;
        }
    }
    for (std::size_t i = 0; i < copias.size(); ++i) {
        const CopiaLocal& c = copias[i];
        if (c.bundle == item.bundle) {
            // An empty choice equals no index, so without a chosen copy all those with the item's
            // bundle id go to `outras`.
            if (escolhida == i) {
                item.instalada = c;
            } else {
                item.outras.push_back(c);
            }
        }
        if (contem(montagem.antigos, c.bundle)) {
            item.antigas.push_back(c);
        }
    }
}

} // namespace

bool item_do_catalogo_valido(const ExtensaoCatalogo& entrada) {
    // One bad former id drops the whole entry; an entry with no former ids passes that part.
    return slug_valido(entrada.slug) && bundle_id_valido(entrada.bundle) &&
           std::ranges::all_of(entrada.antigos,
                               [](const std::string& b) { return bundle_id_valido(b); });
}

std::vector<ItemEmMontagem> montar_itens(std::span<const ExtensaoCatalogo> catalogo,
                                         std::span<const CopiaLocal> copias,
                                         const std::optional<Conta>& conta) {
    std::vector<ItemEmMontagem> itens;
    for (const ExtensaoCatalogo& e : catalogo) {
        if (!item_do_catalogo_valido(e)) {
            continue;
        }
        const bool repetido = std::ranges::any_of(itens, [&](const ItemEmMontagem& m) {
            return m.item.slug == e.slug || m.item.bundle == e.bundle;
        });
        if (repetido) {
            continue;
        }
        ItemEmMontagem m;
        m.item.slug = e.slug;
        m.item.nome = e.nome;
        m.item.bundle = e.bundle;
        m.item.resumo = e.resumo;
        m.item.hosts = e.hosts;
        m.antigos = e.antigos;
        m.plataformas = e.plataformas;
        m.sem_suporte_mac = e.sem_suporte_mac;
        if (conta) {
            m.canal = canal_do_produto(*conta, e.slug);
        }
        itens.push_back(std::move(m));
    }

    for (const CopiaLocal& c : copias) {
        // Items added by this loop count too: of two unclaimed copies with the same bundle id, the
        // first makes an item and the second finds it there.
        const bool reclamada = std::ranges::any_of(itens, [&](const ItemEmMontagem& m) {
            return m.item.bundle == c.bundle || contem(m.antigos, c.bundle);
        });
        if (reclamada) {
            continue;
        }
        auto slug = slug_da_copia(c, itens);
        if (!slug) {
            continue;
        }
        ItemEmMontagem m;
        // The name must be taken before the slug is moved out on the next line.
        m.item.nome = c.nome ? *c.nome : *slug;
        m.item.slug = std::move(*slug);
        m.item.bundle = c.bundle;
        itens.push_back(std::move(m));
    }

    for (ItemEmMontagem& m : itens) {
        juntar_copias(m, copias);
    }

    // Lower-case keys are computed once and sorted with their index: "Beta", "alfa" give ("beta",
    // 0), ("alfa", 1), so the order is 1, 0. Equal keys keep catalog items ahead of items made
    // from copies.
    std::vector<std::pair<std::string, std::size_t>> chaves;
    chaves.reserve(itens.size());
    for (std::size_t i = 0; i < itens.size(); ++i) {
        chaves.emplace_back(minusculas_unicode(itens[i].item.nome), i);
    }
    std::ranges::stable_sort(chaves, {}, &std::pair<std::string, std::size_t>::first);
    std::vector<ItemEmMontagem> ordenados;
    ordenados.reserve(itens.size());
    for (const auto& [chave, i] : chaves) {
        ordenados.push_back(std::move(itens[i]));
    }
    return ordenados;
}

ItemParaAtualizacao para_atualizacao(const ItemEmMontagem& montagem) {
    ItemParaAtualizacao item;
    item.slug = montagem.item.slug;
    item.plataformas = montagem.plataformas;
    item.semSuporteMac = montagem.sem_suporte_mac;
    // Without a chosen copy the version stays empty.
    if (montagem.item.instalada) {
        item.instalada = montagem.item.instalada->versao;
    }
    item.canal = montagem.canal;
    return item;
}

} // namespace vantorell
