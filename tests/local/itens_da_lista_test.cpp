/*
 * Checks how the catalog, the copies found on disk and the account are merged into one list of
 * items, using values built in memory. Catalog entries come first and claim their slugs, bundle
 * ids and copies; a copy that nobody claims can become an item of its own, and the result is
 * sorted by name. The builders fill in whatever a test does not care about, and the lookup by slug
 * lets a test examine one item whatever its position. The last test also turns items into the form
 * used for updates.
 */
#include "api/plataformas.hpp"
#include "local/itens_da_lista.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

ExtensaoCatalogo entrada(std::string slug, std::string nome, std::string bundle,
                         std::vector<std::string> antigos = {}) {
    ExtensaoCatalogo e;
    e.slug = std::move(slug);
    e.nome = std::move(nome);
    e.bundle = std::move(bundle);
    e.antigos = std::move(antigos);
    // Reads the field and not the parameter, which has already been moved from.
    e.resumo = "Resumo de " + e.slug;
    e.hosts = {"PPRO"};
    e.plataformas = {"mac", "windows"};
    return e;
}

CopiaLocal copia(std::string bundle, std::string_view local, std::string pasta, bool link = false,
                 std::optional<std::string> nome = std::nullopt) {
    CopiaLocal c;
    c.bundle = std::move(bundle);
    c.nome = std::move(nome);
    c.versao = "1.0";
    c.local = std::string(local);
    // The path must be built before the next statement moves pasta away, or it would read a
    // moved-from string.
    c.caminho = "/x/" + std::string(local) + "/" + pasta;
    c.pasta = std::move(pasta);
    c.link = link;
    return c;
}

// Gives a copy the shape that counts as the app's own: in the user's location, in a folder named
// after the bundle id, and not a link. Changing any of these changes which copy montar_itens
// treats as installed.
CopiaLocal do_app(const std::string& bundle, std::optional<std::string> nome = std::nullopt) {
    return copia(bundle, kLocalUsuario, bundle, false, std::move(nome));
}

std::vector<std::string> slugs(const std::vector<ItemEmMontagem>& itens) {
    std::vector<std::string> s;
    for (const auto& m : itens) {
        s.push_back(m.item.slug);
    }
    return s;
}

// Returns a reference into the vector passed in, so the caller has to keep that vector in a
// variable; a temporary would leave the reference dangling.
const ItemEmMontagem& item(const std::vector<ItemEmMontagem>& itens, std::string_view slug) {
    for (const auto& m : itens) {
        if (m.item.slug == slug) {
            return m;
        }
    }
    ADD_FAILURE() << "no item " << slug;
    // ADD_FAILURE records the failure but does not stop the test, so a reference must still be
    // returned; being static, this one stays valid after the call.
    static const ItemEmMontagem nenhum;
    return nenhum;
}

TEST(ItemDoCatalogo, Validade) {
    struct Caso {
        ExtensaoCatalogo e;
        bool valido;
    };
    // A slug may have 1 to 40 characters, so 40 letters pass and 41 fail. Former ids follow the
    // same rule as the bundle id, and a single bad one, even after a good one, refuses the entry.
    const std::vector<Caso> casos = {
        {entrada("painel", "P", "com.vantorell.painel"), true},
        {entrada("painel", "P", "com.vantorell.painel",
                 {"com.vantorell.antigo", "com.vantorell.a.b"}),
         true},
        {entrada(std::string(40, 'a'), "P", "com.vantorell.painel"), true},
        {entrada(std::string(41, 'a'), "P", "com.vantorell.painel"), false},
        {entrada("", "P", "com.vantorell.painel"), false},
        {entrada("Painel", "P", "com.vantorell.painel"), false},
        {entrada("../x", "P", "com.vantorell.painel"), false},
        {entrada("painel", "P", "com.vantorell.Painel"), false},
        {entrada("painel", "P", "com.vantorell."), false},
        {entrada("painel", "P", "org.outro.painel"), false},
        {entrada("painel", "P", "com.vantorell.painel", {"com.vantorell.antigo."}), false},
        {entrada("painel", "P", "com.vantorell.painel", {"com.vantorell.ok", ""}), false},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(item_do_catalogo_valido(c.e), c.valido) << c.e.slug << " " << c.e.bundle;
    }
}

// The first entry to use a slug or a bundle id keeps it. "segundo" is dropped although its slug is
// free, because its bundle id already belongs to "painel". Invalid entries are dropped one by one
// without harm to those after them.
TEST(MontarItens, CatalogoPrimeiroDeCadaSlugEBundle) {
    const std::vector<ExtensaoCatalogo> catalogo = {
        entrada("painel", "Painel", "com.vantorell.painel"),
        entrada("painel", "Painel 2", "com.vantorell.outro"),  // same slug
        entrada("segundo", "Segundo", "com.vantorell.painel"), // same bundle id
        entrada("maiuscula", "M", "com.vantorell.Maiuscula"),  // invalid bundle id
        entrada("antigo-ruim", "A", "com.vantorell.ar", {"com.vantorell.x."}),
        entrada("terceiro", "Terceiro", "com.vantorell.terceiro"),
    };
    const auto itens = montar_itens(catalogo, {}, std::nullopt);
    EXPECT_EQ(slugs(itens), (std::vector<std::string>{"painel", "terceiro"}));
    const auto& p = item(itens, "painel");
    EXPECT_EQ(p.item.nome, "Painel");
    EXPECT_EQ(p.item.resumo, "Resumo de painel");
    EXPECT_EQ(p.item.hosts, std::vector<std::string>{"PPRO"});
    EXPECT_EQ(p.plataformas, (std::vector<std::string>{"mac", "windows"}));
    // With no copies and no account, the fields they would fill stay empty.
    EXPECT_EQ(p.item.instalada, std::nullopt);
    EXPECT_TRUE(p.item.outras.empty());
    EXPECT_EQ(p.canal, std::nullopt);
}

// An item made from a copy takes its slug from the bundle id without the prefix, and that slug
// must pass the usual rule. A copy that yields no valid slug gets no item.
TEST(MontarItens, CopiasSemItemViramItens) {
    const std::vector<CopiaLocal> copias = {
        do_app("com.vantorell.painel", "Painel Local"),
        do_app("com.vantorell.semnome"),
        do_app("com.vantorell."),                    // nothing after the prefix
        do_app("com.vantorell.com.vantorell.dobro"), // the prefix goes as often as it stands
        do_app("com.vantorell.com.vantorell."),      // nothing left after both
        do_app("com.vantorell.a.b"),                 // "." is no slug byte
        do_app("com.vantorell.Maiuscula"),
        do_app("com.vantorell.com_sublinhado"),
        do_app("com.vantorell." + std::string(41, 'x')),
        do_app("com.vantorell." + std::string(40, 'y')),
        copia("com.vantorell.semnome", kLocalComum, "outra-pasta"), // same bundle: no second item
    };
    const auto itens = montar_itens({}, copias, std::nullopt);
    // Sorted by name, not by the order of the copies: "dobro" was listed after "semnome" and still
    // comes first.
    EXPECT_EQ(slugs(itens),
              (std::vector<std::string>{"dobro", "painel", "semnome", std::string(40, 'y')}));
    const auto& p = item(itens, "painel");
    EXPECT_EQ(p.item.nome, "Painel Local");
    EXPECT_EQ(p.item.bundle, "com.vantorell.painel");
    EXPECT_EQ(p.item.resumo, std::nullopt);
    EXPECT_TRUE(p.item.hosts.empty());
    // A copy alone says nothing about platforms, and an empty list here must not be read as
    // lacking Mac support.
    EXPECT_TRUE(p.plataformas.empty());
    EXPECT_FALSE(p.sem_suporte_mac);
    // A copy without a name shows its slug instead.
    EXPECT_EQ(item(itens, "semnome").item.nome, "semnome");
    // The copy in the shared location joins the item as another copy, since the bundle id is the
    // same.
    EXPECT_EQ(item(itens, "semnome").item.outras.size(), 1u);
    // Only the slug loses the repeated prefix; the item keeps the full bundle id, which is what
    // identifies the copy.
    EXPECT_EQ(item(itens, "dobro").item.bundle, "com.vantorell.com.vantorell.dobro");
}

// This bundle id is a special case: with no catalog entry for it, its item gets the slug
// "ostrel-free". If the catalog has the bundle id, the copy belongs to that entry. In the last two
// cases a different bundle id holds one of the two slugs and the copy gets no item at all.
TEST(MontarItens, EdicaoGratis) {
    const auto ostrel = do_app("com.vantorell.ostrel", "Ostrel");
    struct Caso {
        const char* titulo;
        std::vector<ExtensaoCatalogo> catalogo;
        std::vector<std::string> slugs;
        std::string dono_da_copia; // the item whose "instalada" the copy is; empty: none
    };
    const std::vector<Caso> casos = {
        {"sem item no catalogo", {}, {"ostrel-free"}, "ostrel-free"},
        {"o catalogo tem o produto",
         {entrada("ostrel", "Ostrel Pro", "com.vantorell.ostrel")},
         {"ostrel"},
         "ostrel"},
        {"o slug tomado por outro bundle",
         {entrada("ostrel", "Ostrel Pro", "com.vantorell.ostrelpro")},
         {"ostrel"},
         ""},
        // Renamed, the slug must still be free: two items with one slug is a fault.
        {"o nome gratis ja tomado",
         {entrada("ostrel-free", "Ostrel Free", "com.vantorell.ostrelfree")},
         {"ostrel-free"},
         ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.titulo);
        const auto itens = montar_itens(c.catalogo, std::vector<CopiaLocal>{ostrel}, std::nullopt);
        EXPECT_EQ(slugs(itens), c.slugs);
        for (const auto& m : itens) {
            // Holds for every item in both directions: the owner must have the copy and no other
            // item may. An empty owner equals no slug, so then nobody may have it.
            EXPECT_EQ(m.item.instalada.has_value(), m.item.slug == c.dono_da_copia) << m.item.slug;
        }
    }
}

TEST(MontarItens, CopiasDeCadaItem) {
    // "outro" lists as a former id the one "painel" uses now, so the same copies matter to both
    // items.
    const std::vector<ExtensaoCatalogo> catalogo = {
        entrada("painel", "Painel", "com.vantorell.painel", {"com.vantorell.velho"}),
        entrada("linkado", "Linkado", "com.vantorell.linkado"),
        entrada("comum", "Comum", "com.vantorell.comum"),
        entrada("outro", "Outro", "com.vantorell.outro", {"com.vantorell.painel"}),
    };
    // The expectations below refer to these by index, so adding or moving an entry means
    // renumbering them.
    const std::vector<CopiaLocal> copias = {
        copia("com.vantorell.linkado", kLocalUsuario, "dev-antes", false),
        copia("com.vantorell.linkado", kLocalUsuario, "linkado-dev", true),
        copia("com.vantorell.painel", kLocalUsuario, "painel-dev", true),
        do_app("com.vantorell.painel"),
        copia("com.vantorell.velho", kLocalUsuario, "com.vantorell.velho"),
        copia("com.vantorell.comum", kLocalComum, "com.vantorell.comum"),
        copia("com.vantorell.linkado", kLocalComum, "link-comum", true),
        copia("com.vantorell.painel", kLocalComum, "com.vantorell.painel"),
    };
    const auto itens = montar_itens(catalogo, copias, std::nullopt);
    // The former id's copy is claimed: no item of its own.
    EXPECT_EQ(slugs(itens), (std::vector<std::string>{"comum", "linkado", "outro", "painel"}));

    const auto& painel = item(itens, "painel").item;
    ASSERT_TRUE(painel.instalada);
    // The app's own copy wins over the linked one at index 2, although the link is listed first.
    EXPECT_EQ(*painel.instalada, copias[3]);
    EXPECT_EQ(painel.outras, (std::vector<CopiaLocal>{copias[2], copias[7]}));
    // A copy under a former id is kept apart from the other copies of the current id.
    EXPECT_EQ(painel.antigas, std::vector<CopiaLocal>{copias[4]});

    // No app copy: the user's first linked copy stands in; an all-users link never does.
    const auto& linkado = item(itens, "linkado").item;
    ASSERT_TRUE(linkado.instalada);
    EXPECT_EQ(*linkado.instalada, copias[1]);
    // The plain copy at index 0 is no candidate for installed, because its folder is not named
    // after the bundle id and it is not a link.
    EXPECT_EQ(linkado.outras, (std::vector<CopiaLocal>{copias[0], copias[6]}));

    const auto& comum = item(itens, "comum").item;
    // A copy for all users does not count as installed, even with the right folder name.
    EXPECT_EQ(comum.instalada, std::nullopt);
    EXPECT_EQ(comum.outras, std::vector<CopiaLocal>{copias[5]});

    // The same copies again, as the former copies of another item.
    const auto& outro = item(itens, "outro").item;
    EXPECT_EQ(outro.instalada, std::nullopt);
    EXPECT_EQ(outro.antigas, (std::vector<CopiaLocal>{copias[2], copias[3], copias[7]}));
}

TEST(MontarItens, OrdemPeloNomeEmMinusculas) {
    const std::vector<ExtensaoCatalogo> catalogo = {
        entrada("b", "beta", "com.vantorell.b"),
        entrada("a", "Alfa", "com.vantorell.a"),
        entrada("c", "\xC3\x81gil", "com.vantorell.c"), // Ágil
        entrada("p1", "Painel", "com.vantorell.p1"),
        entrada("p2", "PAINEL", "com.vantorell.p2"),
        entrada("z", "Zeta", "com.vantorell.z"),
        entrada("s", "\xCE\xA3\xCE\xB9", "com.vantorell.s"), // Σι, after every Latin letter
        entrada("pre", "Pain", "com.vantorell.pre"),
    };
    // A copy item with the same name as catalog items comes after them.
    const std::vector<CopiaLocal> copias = {do_app("com.vantorell.painel", "painel")};
    const auto itens = montar_itens(catalogo, copias, std::nullopt);
    // Names are compared in lower case: "pain" comes before "painel" as its prefix, and the three
    // equal names keep catalog order, then the copy. There is no language-aware sorting, so "ágil"
    // follows "zeta" because its first letter lies beyond z.
    EXPECT_EQ(slugs(itens),
              (std::vector<std::string>{"a", "b", "pre", "p1", "p2", "painel", "z", "c", "s"}));
}

TEST(MontarItens, CanalDaContaEVersaoInstalada) {
    Conta conta;
    // Channels are keyed by slug, which is how they find their item.
    conta.canais = {{"painel", "beta"}, {"outro", "estavel"}};
    const std::vector<ExtensaoCatalogo> catalogo = {
        entrada("painel", "Painel", "com.vantorell.painel"),
        entrada("outro", "Outro", "com.vantorell.outro"),
    };
    auto app = do_app("com.vantorell.painel");
    app.versao = "2.1.0";
    auto sem_versao = do_app("com.vantorell.outro");
    // The copy is still installed, but its version is unknown.
    sem_versao.versao.reset();
    const std::vector<CopiaLocal> copias = {app, sem_versao, do_app("com.vantorell.solta")};
    const auto itens = montar_itens(catalogo, copias, conta);
    EXPECT_EQ(item(itens, "painel").canal, "beta");
    EXPECT_EQ(item(itens, "outro").canal, "estavel");
    // The account has no channel for this slug, so the item has none; no default is filled in.
    EXPECT_EQ(item(itens, "solta").canal, std::nullopt);

    const auto p = para_atualizacao(item(itens, "painel"));
    EXPECT_EQ(p.slug, "painel");
    EXPECT_EQ(p.instalada, "2.1.0");
    EXPECT_EQ(p.canal, "beta");
    EXPECT_EQ(p.plataformas, (std::vector<std::string>{"mac", "windows"}));
    // A copy without a version gives the update form no installed version, just as if there were
    // no copy.
    EXPECT_EQ(para_atualizacao(item(itens, "outro")).instalada, std::nullopt);
    EXPECT_TRUE(para_atualizacao(item(itens, "solta")).plataformas.empty());

    // The same input without an account: channels come from nowhere else.
    const auto sem_conta = montar_itens(catalogo, copias, std::nullopt);
    EXPECT_EQ(item(sem_conta, "painel").canal, std::nullopt);
}

} // namespace
} // namespace vantorell
