#include "api/relogio.hpp"
#include "apoio/juntar.hpp"
#include "cenario_efeitos.hpp"
#include "efeitos/nomes_efeito.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace teste;

// Builds an entry whose name and platform are fixed, so a validation result depends on the slug,
// the folder and the file list alone.
EfeitoCatalogo catalogo(std::string slug, std::string pasta, std::vector<std::string> arquivos) {
    EfeitoCatalogo e;
    e.slug = std::move(slug);
    e.nome = "Nome";
    e.pasta = std::move(pasta);
    e.arquivos = std::move(arquivos);
    e.plataformas = {"mac"};
    return e;
}

TEST(ListaEfeitos, ValidarEfeito) {
    std::vector<std::string> dezessete;
    for (int i = 0; i < 17; ++i) {
        dezessete.push_back(juntar("A", i, ".aex"));
    }
    struct Caso {
        EfeitoCatalogo efeito;
        std::optional<std::string> erro;
    };
    const std::vector<Caso> casos = {
        {catalogo("brilho", "Brilho", {"Foo.aex"}), std::nullopt},
        {catalogo("Brilho", "Brilho", {"Foo.aex"}), "efeito com slug inválido: Brilho"},
        {catalogo("", "Brilho", {"Foo.aex"}), "efeito com slug inválido: "},
        {catalogo("brilho", "Brilho2", {"Foo.aex"}), "efeito brilho com pasta inválida"},
        {catalogo("brilho", "../x", {"Foo.aex"}), "efeito brilho com pasta inválida"},
        {catalogo("brilho", "Brilho", {}), "efeito brilho com lista de arquivos inválida"},
        {catalogo("brilho", "Brilho", dezessete), "efeito brilho com lista de arquivos inválida"},
        {catalogo("brilho", "Brilho", {"Foo.aex", "a,b.aex"}),
         "efeito brilho com lista de arquivos inválida"},
    };
    for (const Caso& c : casos) {
        const auto r = validar_efeito(c.efeito);
        EXPECT_EQ(r.has_value(), !c.erro) << c.efeito.slug << "/" << c.efeito.pasta;
        if (!r && c.erro) {
            EXPECT_EQ(r.error(), *c.erro);
        }
    }
}

TEST(ListaEfeitos, EfeitoNoDisco) {
    struct Caso {
        std::string nome;
        std::vector<std::string> bundles;        // present in the folder
        std::optional<std::string> versao_txt;   // none: no file
        std::optional<EfeitoInstalado> esperado; // caminho filled in below
    };
    // At least one listed bundle must be present for the effect to count as installed; a version
    // file alone does not do it. The boolean tells whether all listed bundles are there, so B
    // without A gives false. A version that cannot be accepted leaves the effect installed with no
    // version: a suffix like "-beta", a byte that is not UTF-8, an empty file or 28 characters,
    // where 27 still pass.
    const std::vector<Caso> casos = {
        {"nada", {}, std::nullopt, std::nullopt},
        {"so versao", {}, "1.0", std::nullopt},
        {"completo", {"A", "B"}, "1.2.0\n", EfeitoInstalado{"1.2.0", true, ""}},
        {"parcial", {"B"}, " 2.0 ", EfeitoInstalado{"2.0", false, ""}},
        {"beta", {"A", "B"}, "1.2.0-beta", EfeitoInstalado{std::nullopt, true, ""}},
        {"27", {"A", "B"}, std::string(27, '9'), EfeitoInstalado{std::string(27, '9'), true, ""}},
        {"28", {"A", "B"}, std::string(28, '9'), EfeitoInstalado{std::nullopt, true, ""}},
        {"vazio", {"A", "B"}, "", EfeitoInstalado{std::nullopt, true, ""}},
        {"nao utf8", {"A", "B"}, "1.0\xFF", EfeitoInstalado{std::nullopt, true, ""}},
        {"sem arquivo", {"A", "B"}, std::nullopt, EfeitoInstalado{std::nullopt, true, ""}},
    };
    for (const Caso& c : casos) {
        PastaTemporaria raiz;
        const auto efeito = catalogo("brilho", "Brilho", {"A.aex", "B.aex"});
        const fs::path pasta = pasta_dos_efeitos(raiz.caminho()) / "Brilho";
        // The folder is made in every case, so "nada" shows that an empty folder is not an
        // installation.
        fs::create_directories(pasta);
        for (const auto& b : c.bundles) {
            fs::create_directories(pasta / (b + ".plugin"));
        }
        // An empty optional writes no file, while an empty string writes an empty one; both must
        // end with an unknown version.
        if (c.versao_txt) {
            escrever_arquivo(pasta / "versao.txt", *c.versao_txt);
        }
        // The table is const and the temporary folder is new for each case, so the path can only
        // be added to a copy here.
        auto esperado = c.esperado;
        if (esperado) {
            esperado->caminho = pasta.string();
        }
        EXPECT_EQ(ler_efeito_instalado(raiz.caminho(), efeito), esperado) << c.nome;
    }
}

// What dead runs leave beside the bundles is never counted as a bundle.
TEST(ListaEfeitos, SobrasNaoContamComoInstaladas) {
    PastaTemporaria raiz;
    const fs::path pasta = pasta_dos_efeitos(raiz.caminho()) / "Brilho";
    for (const char* sobra : {"A.plugin.removendo", "A.plugin.novo", "A.plugin.anterior",
                              "A.plugin.anterior.removendo"}) {
        escrever_arquivo(pasta / sobra / "Contents/MacOS/A", "x");
    }
    escrever_arquivo(pasta / "versao.txt", "2.0.0");
    escrever_arquivo(pasta / "versao.txt.novo", "3.0.0");
    EXPECT_EQ(ler_efeito_instalado(raiz.caminho(), catalogo("brilho", "Brilho", {"A.aex"})),
              std::nullopt);
    fs::create_directories(pasta / "A.plugin");
    const auto r = ler_efeito_instalado(raiz.caminho(), catalogo("brilho", "Brilho", {"A.aex"}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->versao, "2.0.0");
}

TEST(ListaEfeitos, VersaoPlantadaNaoTrava) {
    PastaTemporaria raiz;
    const fs::path pasta = pasta_dos_efeitos(raiz.caminho()) / "Brilho";
    fs::create_directories(pasta / "A.plugin");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A plain open and read would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((pasta / "versao.txt").c_str(), 0600), 0);
    const auto r = ler_efeito_instalado(raiz.caminho(), catalogo("brilho", "Brilho", {"A.aex"}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->versao, std::nullopt);
    fs::remove(pasta / "versao.txt");
    // This link leads to a device that has no end, so a reader that waited for end of file would
    // not return. The FIFO has to be removed first because create_symlink fails on an existing
    // name.
    fs::create_symlink("/dev/zero", pasta / "versao.txt");
    EXPECT_EQ(ler_efeito_instalado(raiz.caminho(), catalogo("brilho", "Brilho", {"A.aex"}))->versao,
              std::nullopt);
}

// Every row's state against the fake site: installed or not, signed or not, newer or not.
TEST(ListaEfeitos, LinhasDaLista) {
    CenarioEfeitos c;
    // Fakes an installation directly on the disk, without the helper. Leaving the version out
    // writes no versao.txt, as if the plugin had been copied by hand.
    const auto instalar = [&](const std::string& pasta, std::vector<std::string> bundles,
                              std::optional<std::string> versao) {
        for (const auto& b : bundles) {
            fs::create_directories(c.disco.efeito(pasta) / (b + ".plugin"));
        }
        if (versao) {
            escrever_arquivo(c.disco.efeito(pasta) / "versao.txt", *versao);
        }
    };
    c.efeito("atual", "Atual", {"A.aex"}, "1.0");
    instalar("Atual", {"A"}, "1.0");
    c.efeito("velho", "Velho", {"A.aex"}, "2.0");
    // Versions are compared part by part: 1.9.9 is older than 2.0, so this row offers an update.
    instalar("Velho", {"A"}, "1.9.9");
    c.efeito("parcial", "Parcial", {"A.aex", "B.aex"}, "1.0");
    instalar("Parcial", {"A"}, "1.0");
    c.efeito("sem-versao", "SemVersao", {"A.aex"}, "1.0");
    instalar("SemVersao", {"A"}, std::nullopt);
    c.efeito("ausente", "Ausente", {"A.aex"}, "1.0");
    c.efeito("so-latest", "SoLatest", {"A.aex"}, "1.0");
    // Replaces the scenario's answer with one that names only the latest version. That is enough
    // to show 3.0 and to offer an update over the installed 2.0.
    c.versoes["so-latest"] = RespostaFalsa::json(R"({"latest":"3.0"})");
    instalar("SoLatest", {"A"}, "2.0");
    c.efeito("nada-publicado", "Nada", {"A.aex"}, "1.0");
    c.versoes["nada-publicado"] = RespostaFalsa::json("{}");
    c.efeito("falha", "Falha", {"A.aex"}, "1.0");
    c.versoes["falha"] = RespostaFalsa::json(R"({"error":"Serviço fora."})", 500);
    instalar("Falha", {"A"}, "0.1"); // incomplete, but a failed lookup says nothing
    c.efeito("recusado", "Recusado", {"A.aex"}, "1.0");
    c.versoes["recusado"] = c.versoes["atual"]; // signed for another product
    c.efeito("so-windows", "SoWindows", {"A.aex"}, "1.0");
    // Changes the entry just added, so it must directly follow its efeito call. An effect for
    // another system stays in the list and is only marked as not for this one.
    c.efeitos.back()["plataformas"] = {"windows"};
    // This entry and the next two break the slug, folder and file count rules in turn. Each is
    // left out without failing the list, so thirteen registered effects give ten rows.
    c.efeito("Invalido", "Invalido", {"A.aex"}, "1.0");
    c.efeito("pasta-ruim", "Pasta9", {"A.aex"}, "1.0");
    c.efeito("muitos", "Muitos", std::vector<std::string>(17, "A.aex"), "1.0");

    const auto r = listar_efeitos(*c.estado.estado, c.configuracao, [] { return agora_em_ms(); });
    ASSERT_TRUE(r.has_value());
    std::vector<std::string> slugs;
    for (const auto& l : *r) {
        slugs.push_back(l.slug);
    }
    EXPECT_EQ(slugs, (std::vector<std::string>{"atual", "velho", "parcial", "sem-versao", "ausente",
                                               "so-latest", "nada-publicado", "falha", "recusado",
                                               "so-windows"}));
    struct Esperado {
        std::optional<std::string> ultima;
        bool atualizacao;
        std::optional<std::string> aviso;
    };
    // One entry per row, in the same order as the slugs above. An incomplete or unversioned
    // installation offers an update even when the published version is the same, because
    // reinstalling repairs it. The "?" marks the refused answer, whose text is checked by its
    // prefix further down.
    const std::vector<Esperado> esperados = {
        {"1.0", false, std::nullopt},
        {"2.0", true, std::nullopt},
        {"1.0", true, "Faltam arquivos deste efeito. Atualize para reinstalar."},
        {"1.0", true,
         "Instalado sem o app: a versão é desconhecida. Atualize para o app acompanhar."},
        {"1.0", false, std::nullopt},
        {"3.0", true, std::nullopt},
        {std::nullopt, false, "Ainda não há versão publicada."},
        {std::nullopt, false, "Serviço fora."},
        {std::nullopt, false, "?"},
        {"1.0", false, std::nullopt},
    };
    for (std::size_t i = 0; i < esperados.size(); ++i) {
        const EfeitoLista& l = (*r)[i];
        EXPECT_EQ(l.ultima, esperados[i].ultima) << l.slug;
        EXPECT_EQ(l.atualizacao, esperados[i].atualizacao) << l.slug;
        if (esperados[i].aviso != "?") {
            EXPECT_EQ(l.aviso, esperados[i].aviso) << l.slug;
        }
    }
    EXPECT_TRUE((*r)[8].aviso->starts_with("Versão recusada por segurança: ")) << *(*r)[8].aviso;
    // A refused answer must not pass on its change notes either, while the accepted one for the
    // first row does.
    EXPECT_TRUE((*r)[8].mudancas.empty());
    EXPECT_EQ((*r)[0].mudancas.size(), 1u);
    EXPECT_FALSE((*r)[9].neste_sistema);
    EXPECT_TRUE((*r)[0].neste_sistema);
    EXPECT_EQ((*r)[4].instalada, std::nullopt);
    EXPECT_EQ(efeito_lista_em_json((*r)[4])["instalada"], nullptr);
    // The lookups carried the installed version where one is known.
    bool com_versao = false;
    for (const auto& p : c.site.pedidos("GET", "/api/v1/updates")) {
        // Both parts must be found in the same request; the flag then stays set through the
        // remaining ones.
        com_versao = com_versao || (p.consulta.find("product=velho") != std::string::npos &&
                                    p.consulta.find("version=1.9.9") != std::string::npos);
    }
    EXPECT_TRUE(com_versao);
}

TEST(ListaEfeitos, CatalogoVazioEFalho) {
    CenarioEfeitos c;
    // With no effect registered the catalogue is empty, and that is a success with no rows, not an
    // error.
    auto r = listar_efeitos(*c.estado.estado, c.configuracao, [] { return agora_em_ms(); });
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
    // The same scenario is asked again after the route changes, so the failure also shows that the
    // earlier catalogue is not reused. The code in the site's error body reaches the caller
    // unchanged.
    c.site.rota("GET", "/api/app/catalogo",
                RespostaFalsa::json(R"({"error":"x","code":"y"})", 500));
    r = listar_efeitos(*c.estado.estado, c.configuracao, [] { return agora_em_ms(); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().codigo, "y");
}

} // namespace
} // namespace vantorell
