/*
 * Checks how installed extension copies are found, read and described, on real files in a
 * temporary home and a separate root for the all-users side. Most tests plant folders through
 * CenarioCep, list or read them, and compare the resulting CopiaLocal field by field. The rest
 * cover the pieces around that: the folder paths, the attribute reader behind the manifest fields,
 * the JSON form, the test for the app's own copy and the bundle a slug maps to. Each test or table
 * case that touches disk builds its own scenario, so no files carry over.
 */
#include "apoio/cenario_cep.hpp"
#include "apoio/home_temporario.hpp"
#include "comum/json_escrita.hpp"
#include "comum/utf8.hpp"
#include "local/atributo_xml.hpp"
#include "local/bundle_id.hpp"
#include "local/copia_local.hpp"
#include "local/pastas_cep.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::CenarioCep;
using teste::manifesto_cep;

// Joins bundle and scope, as in "com.vantorell.a@usuario", so one list comparison checks content,
// scope and order together.
std::vector<std::string> bundles(const std::vector<CopiaLocal>& copias) {
    std::vector<std::string> b;
    for (const auto& c : copias) {
        b.push_back(c.bundle + "@" + c.local);
    }
    return b;
}

TEST(PastasCep, SobHomeESobARaizFixa) {
    CenarioCep cep;
    EXPECT_EQ(pasta_cep_do_usuario(),
              cep.home() / "Library/Application Support/Adobe/CEP/extensions");
    EXPECT_EQ(pasta_cep_comum("/"), fs::path("/Library/Application Support/Adobe/CEP/extensions"));
    EXPECT_EQ(pasta_cep_comum(cep.raiz()),
              cep.raiz() / "Library/Application Support/Adobe/CEP/extensions");
    // The base is used as given: a relative one stays relative, and no Library part is added.
    EXPECT_EQ(pasta_cep_em("base"), fs::path("base/Adobe/CEP/extensions"));
    // Nothing is created to answer.
    EXPECT_FALSE(fs::exists(cep.home() / "Library"));
}

TEST(PastasCep, SemHomeSoAsCopiasDeTodos) {
    CenarioCep cep;
    cep.copia(cep.usuario(), "com.vantorell.meu", std::nullopt);
    cep.copia(cep.comum(), "com.vantorell.todos", std::nullopt);
    ::unsetenv("HOME"); // the scenario puts it back
    // The user's copy is still on disk at this point. Without HOME there is no user folder to look
    // in, so only the all-users copy is listed below, and no error is raised.
    EXPECT_EQ(pasta_cep_do_usuario(), std::nullopt);
    EXPECT_EQ(bundles(listar_copias_nos_escopos(cep.raiz())),
              std::vector<std::string>{"com.vantorell.todos@comum"});
}

TEST(CopiasLocais, SoAsDoFabricanteEmOrdemDeBundle) {
    CenarioCep cep;
    cep.copia(cep.usuario(), "com.vantorell.b", std::nullopt);
    cep.copia(cep.usuario(), "com.vantorell.a", std::nullopt);
    // The manifest's id wins over the folder's name, also to refuse it.
    cep.copia(cep.usuario(), "com.vantorell.estranha", manifesto_cep("org.outro.coisa"));
    // Neither the folder's name nor the manifest carries the prefix, so this one drops out on both
    // counts.
    cep.copia(cep.usuario(), "outro", manifesto_cep("org.outro.coisa"));
    teste::escrever_arquivo(cep.usuario() / ".DS_Store", "lixo");
    // Hidden entries are listed too: this one by its manifest, the next one not at all.
    cep.copia(cep.comum(), ".oculta", manifesto_cep("com.vantorell.z"));
    cep.copia(cep.comum(), ".com.vantorell.y", std::nullopt);
    cep.copia(cep.comum(), "com.vantorell.ab", std::nullopt);
    cep.copia(cep.comum(), "com.vantorell.", std::nullopt); // the prefix alone counts here
    cep.copia(cep.comum(), "com.vantorell.Maiuscula", std::nullopt);
    auto todas = listar_copias_nos_escopos(cep.raiz());
    // The user's copies come first, then the all-users ones, each group sorted by bundle in byte
    // order. That puts the bare prefix before longer names, and the capital M before the
    // lower-case a.
    EXPECT_EQ(bundles(todas), (std::vector<std::string>{
                                  "com.vantorell.a@usuario",
                                  "com.vantorell.b@usuario",
                                  "com.vantorell.@comum",
                                  "com.vantorell.Maiuscula@comum",
                                  "com.vantorell.ab@comum",
                                  "com.vantorell.z@comum",
                              }));
    EXPECT_EQ(todas[0].caminho, (cep.usuario() / "com.vantorell.a").string());
    EXPECT_EQ(todas[0].pasta, "com.vantorell.a");
}

// Each manifest goes into the same folder, com.vantorell.pasta. Where that name is expected as the
// bundle, the manifest's id was not accepted and the folder's name took its place.
TEST(CopiasLocais, OQueOManifestoDiz) {
    struct Caso {
        const char* titulo;
        std::string manifesto;
        std::string bundle;
        std::optional<std::string> nome;
        std::optional<std::string> versao;
    };
    const std::string pasta = "com.vantorell.pasta";
    // The values are found by plain text search, not by parsing XML: entities and spaces come back
    // as written, and XExtensionBundleId matches because it ends in the wanted name. An invalid
    // byte in the name alone discards the whole manifest, so the id and version go too. An empty
    // version is a value, distinct from a missing one.
    const std::vector<Caso> casos = {
        {"completo", manifesto_cep("com.vantorell.painel", "Painel", "1.2.3"),
         "com.vantorell.painel", "Painel", "1.2.3"},
        {"versao vazia", manifesto_cep("com.vantorell.painel", "Painel", ""),
         "com.vantorell.painel", "Painel", ""},
        {"sem atributos", "<ExtensionManifest/>", pasta, std::nullopt, std::nullopt},
        {"so o id", manifesto_cep("com.vantorell.x"), "com.vantorell.x", std::nullopt,
         std::nullopt},
        {"valores como estao", manifesto_cep("com.vantorell.x", " P &amp; Q ", "\t2"),
         "com.vantorell.x", " P &amp; Q ", "\t2"},
        {"aspas simples", "<M ExtensionBundleId='com.vantorell.outro' />", pasta, std::nullopt,
         std::nullopt},
        {"espaco antes do igual", "<M ExtensionBundleId =\"com.vantorell.outro\" />", pasta,
         std::nullopt, std::nullopt},
        {"sem aspas finais", "<M ExtensionBundleId=\"com.vantorell.outro", pasta, std::nullopt,
         std::nullopt},
        {"nao UTF-8", manifesto_cep("com.vantorell.outro", "Nome\xFF", "1.0"), pasta, std::nullopt,
         std::nullopt},
        {"vazio", "", pasta, std::nullopt, std::nullopt},
        {"primeira ocorrencia",
         "<a XExtensionBundleId=\"com.vantorell.primeiro\" ExtensionBundleId=\"com.vantorell.b\"",
         "com.vantorell.primeiro", std::nullopt, std::nullopt},
        {"maior que o limite",
         manifesto_cep("com.vantorell.grande", "G", "1") + std::string(kLimiteManifesto, ' '),
         pasta, std::nullopt, std::nullopt},
        {"no limite",
         [] {
             std::string m = manifesto_cep("com.vantorell.grande", "G", "1");
             // Padded to exactly the limit, which must still be read. The case before it is over
             // the limit by the length of its manifest and is ignored as a whole.
             m.resize(kLimiteManifesto, ' ');
             return m;
         }(),
         "com.vantorell.grande", "G", "1"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.titulo);
        CenarioCep cep;
        const auto caminho = cep.copia(cep.usuario(), pasta, c.manifesto);
        const auto copia = ler_extensao_instalada(caminho, kLocalUsuario);
        ASSERT_TRUE(copia.has_value());
        EXPECT_EQ(copia->bundle, c.bundle);
        EXPECT_EQ(copia->nome, c.nome);
        EXPECT_EQ(copia->versao, c.versao);
        // The folder's name is reported as it is, whatever bundle the manifest claims.
        EXPECT_EQ(copia->pasta, pasta);
        EXPECT_FALSE(copia->link);
        EXPECT_FALSE(copia->assinada);
    }
}

// A manifest planted as something other than a plain file is no manifest: the listing does
// not follow it, does not wait on it, does not read an endless device, and writes nothing.
TEST(CopiasLocais, ManifestoPlantadoNaoContaNemPrende) {
    struct Caso {
        const char* titulo;
        // Receives the path where the manifest would be and a folder outside the home, for cases
        // that need a link target there.
        void (*plantar)(const fs::path& manifesto, const fs::path& fora);
    };
    const std::vector<Caso> casos = {
        {"fifo",
         [](const fs::path& m, const fs::path&) {
             // Opening a fifo for reading normally blocks until a writer comes, and none comes
             // here, so a reader that simply opened it would hang the test.
             ASSERT_EQ(::mkfifo(m.c_str(), 0644), 0);
         }},
        {"link para /dev/zero",
         [](const fs::path& m, const fs::path&) {
             fs::create_symlink("/dev/zero", m);
         }},
        {"link para um manifesto bom",
         [](const fs::path& m, const fs::path& fora) {
             // The target is a valid manifest, so following the link would show up as the bundle
             // com.vantorell.desviado.
             teste::escrever_arquivo(fora / "bom.xml",
                                     manifesto_cep("com.vantorell.desviado", "D", "9"));
             fs::create_symlink(fora / "bom.xml", m);
         }},
        {"link quebrado",
         [](const fs::path& m, const fs::path& fora) {
             fs::create_symlink(fora / "nada", m);
         }},
        {"pasta",
         [](const fs::path& m, const fs::path&) {
             fs::create_directories(m);
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.titulo);
        CenarioCep cep;
        teste::PastaTemporaria fora;
        // The last argument makes this a signed copy, as the check of assinada below expects.
        const auto caminho = cep.copia(cep.usuario(), "com.vantorell.alvo", std::nullopt, true);
        fs::create_directories(caminho / "CSXS");
        c.plantar(caminho / "CSXS" / "manifest.xml", fora.caminho());
        // Taken after the planting, so the comparison at the end covers only what the listing
        // does, both in the home and behind the links.
        const auto antes = teste::retratar(cep.home());
        const auto antes_fora = teste::retratar(fora.caminho());
        const auto copias = listar_copias_instaladas(cep.usuario(), kLocalUsuario);
        // The copy itself still counts. It goes by its folder's name and has no name or version,
        // while the signature is judged apart from the manifest.
        ASSERT_EQ(copias.size(), 1u);
        EXPECT_EQ(copias[0].bundle, "com.vantorell.alvo");
        EXPECT_EQ(copias[0].nome, std::nullopt);
        EXPECT_EQ(copias[0].versao, std::nullopt);
        EXPECT_TRUE(copias[0].assinada);
        EXPECT_EQ(teste::retratar(cep.home()), antes);
        EXPECT_EQ(teste::retratar(fora.caminho()), antes_fora);
    }
}

// A linked folder is treated the opposite way to a linked manifest: the copy is read through the
// link, and its link flag is set.
TEST(CopiasLocais, LinkDeDesenvolvimentoLidoAtravesDoLink) {
    CenarioCep cep;
    teste::PastaTemporaria checkout;
    cep.copia(checkout.caminho(), "painel", manifesto_cep("com.vantorell.painel", "Painel", "0.9"),
              true);
    // The copy was made in the checkout, so the user's folder does not exist yet and the link
    // needs it.
    fs::create_directories(cep.usuario());
    fs::create_symlink(checkout.caminho() / "painel", cep.usuario() / "com.vantorell.painel");
    const auto copias = listar_copias_instaladas(cep.usuario(), kLocalUsuario);
    ASSERT_EQ(copias.size(), 1u);
    EXPECT_TRUE(copias[0].link);
    EXPECT_TRUE(copias[0].assinada);
    EXPECT_EQ(copias[0].versao, "0.9");
    // The path reported is that of the link inside the user's folder, not of the checkout it leads
    // to.
    EXPECT_EQ(copias[0].caminho, (cep.usuario() / "com.vantorell.painel").string());
    EXPECT_TRUE(eh_link(cep.usuario() / "com.vantorell.painel"));
    EXPECT_FALSE(eh_link(checkout.caminho() / "painel"));
    EXPECT_FALSE(eh_link(checkout.caminho() / "ausente"));
    // Even a missing parent folder answers false instead of raising an error.
    EXPECT_FALSE(eh_link(checkout.caminho() / "painel" / "ausente" / "x"));
}

TEST(CopiasLocais, ArquivoSoltoEAssinaturaQueNaoEArquivo) {
    CenarioCep cep;
    // A plain file whose name has the prefix is listed like a folder, only unsigned and without a
    // name or version.
    teste::escrever_arquivo(cep.usuario() / "com.vantorell.solto", "não é pasta");
    const auto pasta_assinatura = cep.copia(cep.usuario(), "com.vantorell.quase", std::nullopt);
    // A folder with the signature file's name does not count as a signature.
    fs::create_directories(pasta_assinatura / "META-INF" / "signatures.xml");
    teste::PastaTemporaria fora;
    teste::escrever_arquivo(fora.caminho() / "s.xml", "<s/>");
    const auto por_link = cep.copia(cep.usuario(), "com.vantorell.porlink", std::nullopt);
    fs::create_directories(por_link / "META-INF");
    // The signature file is looked at through links.
    fs::create_symlink(fora.caminho() / "s.xml", por_link / "META-INF" / "signatures.xml");

    const auto copias = listar_copias_instaladas(cep.usuario(), kLocalUsuario);
    ASSERT_EQ(copias.size(), 3u);
    // The order is by bundle, not by creation: porlink, quase, solto.
    EXPECT_EQ(copias[0].bundle, "com.vantorell.porlink");
    EXPECT_TRUE(copias[0].assinada);
    EXPECT_EQ(copias[1].bundle, "com.vantorell.quase");
    EXPECT_FALSE(copias[1].assinada);
    EXPECT_EQ(copias[2].bundle, "com.vantorell.solto");
    EXPECT_FALSE(copias[2].assinada);
    EXPECT_EQ(copias[2].nome, std::nullopt);
}

TEST(CopiasLocais, PastaQueNaoSeLeNadaDa) {
    // All three lookups below must give an empty list, not an exception, whether the folder is
    // absent or is really a file.
    CenarioCep cep;
    // A file where the folder must be; and no folder at all on the all-users side.
    teste::escrever_arquivo(cep.usuario(), "arquivo");
    EXPECT_TRUE(listar_copias_instaladas(cep.usuario(), kLocalUsuario).empty());
    EXPECT_TRUE(listar_copias_nos_escopos(cep.raiz()).empty());
    EXPECT_TRUE(listar_copias_instaladas(cep.raiz() / "ausente", kLocalComum).empty());
}

// All three copies share one bundle, so sorting by bundle must leave them in the order the
// directory gave them. That needs a stable sort, and nothing may be written between the two walks,
// or the directory order itself could change.
TEST(CopiasLocais, MesmoBundleGuardaAOrdemDaListagem) {
    CenarioCep cep;
    cep.copia(cep.usuario(), "com.vantorell.p", std::nullopt);
    cep.copia(cep.usuario(), "p-dev", manifesto_cep("com.vantorell.p", "Dev"));
    cep.copia(cep.usuario(), "p-velho", manifesto_cep("com.vantorell.p", "Velho"));
    std::vector<std::string> ordem_do_sistema;
    // The expected order is taken from the file system at run time, because directory order is not
    // specified and differs between systems.
    for (const auto& e : fs::directory_iterator(cep.usuario())) {
        ordem_do_sistema.push_back(e.path().filename().string());
    }
    std::vector<std::string> ordem_listada;
    for (const auto& c : listar_copias_instaladas(cep.usuario(), kLocalUsuario)) {
        ordem_listada.push_back(c.pasta);
    }
    EXPECT_EQ(ordem_listada, ordem_do_sistema);
}

// A copy is the app's own when it is in the user scope and its folder is named after its bundle,
// ignoring ASCII case. The dev folder fails on its name, and the capitals pass for the user but
// not on the all-users side.
TEST(CopiasLocais, CopiaDoApp) {
    CenarioCep cep;
    const auto dev = cep.copia(cep.usuario(), "painel-dev", manifesto_cep("com.vantorell.painel"));
    const auto caps =
        cep.copia(cep.usuario(), "COM.VANTORELL.PAINEL", manifesto_cep("com.vantorell.painel"));
    const auto caps_comum =
        cep.copia(cep.comum(), "COM.VANTORELL.PAINEL", manifesto_cep("com.vantorell.painel"));
    const auto d = ler_extensao_instalada(dev, kLocalUsuario);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bundle, "com.vantorell.painel");
    EXPECT_EQ(d->pasta, "painel-dev");
    EXPECT_FALSE(eh_copia_do_app(*d));
    EXPECT_TRUE(eh_copia_do_app(*ler_extensao_instalada(caps, kLocalUsuario)));
    EXPECT_FALSE(eh_copia_do_app(*ler_extensao_instalada(caps_comum, kLocalComum)));

    struct Caso {
        std::string pasta, bundle, local;
        bool esperado;
    };
    // The scope must match exactly, so "Usuario" fails, and a trailing space in the folder counts.
    // The accented pair is a capital and a small a with acute accent in UTF-8: only ASCII letters
    // are folded, so it does not match. The dot is literal, so an underscore does not stand in for
    // it.
    for (const Caso& c : std::vector<Caso>{
             {"com.vantorell.a", "com.vantorell.a", "usuario", true},
             {"Com.Vantorell.A", "com.vantorell.a", "usuario", true},
             {"com.vantorell.a", "com.vantorell.a", "comum", false},
             {"com.vantorell.a", "com.vantorell.a", "Usuario", false},
             {"com.vantorell.a ", "com.vantorell.a", "usuario", false},
             {"com.vantorell.\xC3\x81", "com.vantorell.\xC3\xA1", "usuario", false},
             {"com_vantorell.a", "com.vantorell.a", "usuario", false},
         }) {
        // The test works on the fields alone, so no such folder needs to exist.
        CopiaLocal copia{.bundle = c.bundle, .local = c.local, .pasta = c.pasta};
        EXPECT_EQ(eh_copia_do_app(copia), c.esperado) << c.pasta << " " << c.local;
    }
}

TEST(CopiasLocais, CaminhosSemUltimoComponenteNaoSaoCopias) {
    // None of these ends in a usable name: the root has none, the second ends in "..", and the
    // last is empty.
    for (const char* c : {"/", "com.vantorell.a/..", ""}) {
        EXPECT_EQ(ler_extensao_instalada(c, kLocalUsuario), std::nullopt) << c;
    }
    CenarioCep cep;
    const auto caminho = cep.copia(cep.usuario(), "com.vantorell.barra", std::nullopt);
    // std::filesystem gives an empty filename for a path ending in a slash, so the reader must
    // find the last real component another way.
    const auto com_barra = ler_extensao_instalada(caminho.string() + "/", kLocalUsuario);
    ASSERT_TRUE(com_barra);
    EXPECT_EQ(com_barra->pasta, "com.vantorell.barra");
}

TEST(CopiasLocais, NomesQueNaoSaoUTF8ViramTexto) {
    CenarioCep cep;
    // The byte FF can never occur in UTF-8. The file system under the temporary home has to accept
    // such a name for this test to run.
    cep.copia(cep.usuario(), "com.vantorell.\xFFz", std::nullopt);
    const auto copias = listar_copias_instaladas(cep.usuario(), kLocalUsuario);
    ASSERT_EQ(copias.size(), 1u);
    // The bad byte is replaced by U+FFFD, written EF BF BD, and the rest of the name stays. With
    // no manifest, the bundle takes this converted name too.
    EXPECT_EQ(copias[0].pasta, "com.vantorell.\xEF\xBF\xBDz");
    EXPECT_EQ(copias[0].bundle, copias[0].pasta);
    EXPECT_TRUE(utf8_valido(copias[0].caminho));
}

TEST(CopiasLocais, FormaJson) {
    // The texts are compared whole, so the order of the keys is part of what is checked, and so is
    // the escaping of quotes.
    const CopiaLocal completa{.bundle = "com.vantorell.a",
                              .nome = "A \"x\"",
                              .versao = "1.0",
                              .local = "usuario",
                              .caminho = "/h/com.vantorell.a",
                              .pasta = "com.vantorell.a",
                              .link = true,
                              .assinada = false};
    EXPECT_EQ(
        escrever_json(copia_em_json(completa)),
        R"({"bundle":"com.vantorell.a","nome":"A \"x\"","versao":"1.0","local":"usuario",)"
        R"("caminho":"/h/com.vantorell.a","pasta":"com.vantorell.a","link":true,"assinada":false})");
    // A missing name or version is written as null, while an empty path or folder stays an empty
    // string, so no key is ever left out.
    const CopiaLocal vazia{.bundle = "com.vantorell.b", .local = "comum", .assinada = true};
    EXPECT_EQ(escrever_json(copia_em_json(vazia)),
              R"({"bundle":"com.vantorell.b","nome":null,"versao":null,"local":"comum",)"
              R"("caminho":"","pasta":"","link":false,"assinada":true})");
}

// The reader looks for the name, an equals sign and a double quote with nothing between them, and
// returns the text up to the next double quote. Single quotes, spaces around the equals sign,
// another letter case or a missing end quote therefore give nothing. The search for b finds the
// tail of xb first and returns 1, not 2.
TEST(AtributoXml, Regras) {
    struct Caso {
        std::string texto, nome;
        std::optional<std::string> valor;
    };
    for (const Caso& c : std::vector<Caso>{
             {R"(<a b="c">)", "b", "c"},
             {R"(<a b="">)", "b", ""},
             {R"(<a xb="1" b="2">)", "b", "1"},
             {R"(<a b='c'>)", "b", std::nullopt},
             {R"(<a b = "c">)", "b", std::nullopt},
             {R"(<a b="c)", "b", std::nullopt},
             {R"(<a b="&lt; x ">)", "b", "&lt; x "},
             {R"(<a B="c">)", "b", std::nullopt},
             {"", "b", std::nullopt},
         }) {
        EXPECT_EQ(ler_atributo_xml(c.texto, c.nome), c.valor) << c.texto;
    }
}

// The -free ending is not stripped in general: ostrel-free shares the bundle of ostrel, while
// painel-free keeps its ending and gets a bundle of its own.
TEST(BundleDoSlug, EdicaoGratisDivideOBundle) {
    EXPECT_EQ(bundle_do_slug("ostrel-free"), "com.vantorell.ostrel");
    EXPECT_EQ(bundle_do_slug("ostrel"), "com.vantorell.ostrel");
    EXPECT_EQ(bundle_do_slug("painel"), "com.vantorell.painel");
    EXPECT_EQ(bundle_do_slug("painel-free"), "com.vantorell.painel-free");
}

} // namespace
} // namespace vantorell
