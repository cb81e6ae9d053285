/*
 * Exercises the modes that install and remove effects, checking the printed code, mostly the exit
 * status too, and the files left on disk. An install test usually writes a zip with c.pacote,
 * wraps it in a five-argument group with c.grupo, runs it through instalar and c.rodar, then
 * compares the tree read by ler_arvore with an expected map of path to mode and contents. An
 * install code is the group's position times 100 plus a reason, so 211 is reason 11 in the second
 * group, while a bad argument count and the remove mode give the bare reason. One test calls
 * modo_instalar_efeitos directly to act in the middle of a run, and the last one, built only with
 * PROGRAMA_PRODUTO, starts the product itself.
 */
#include "ajudante_teste.hpp"
#include "apoio/acao_no_passo.hpp"
#include "efeitos/modos_ajudante.hpp"
#include "plataforma/programas.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace teste;
using Args = std::vector<std::string>;

// The first list is taken by value, so the caller's list is unchanged and growing a list needs an
// assignment, as in dezessete = mais(dezessete, um).
Args mais(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts the mode before the groups but no program name. The test that calls modo_instalar_efeitos
// directly has to add one in front.
Args instalar(const Args& grupos) {
    return mais({"--efeito-instalar"}, grupos);
}

// What an installed Foo looks like in its folder.
Arvore foo_instalado(const std::string& pasta, const std::string& versao,
                     const std::string& tronco = "Foo") {
    // Keys are relative to the effects base folder. A folder has the value "dir" and a file its
    // octal mode, a colon and its contents: pasta "Brilho" with versao "1.0" gives
    // "Brilho/versao.txt" the value "0644:1.0".
    const std::string b = pasta + "/" + tronco + ".plugin";
    return {{pasta, "dir"},
            {b, "dir"},
            {b + "/Contents", "dir"},
            {b + "/Contents/MacOS", "dir"},
            {b + "/Contents/MacOS/" + tronco, "0755:binario de " + tronco},
            {b + "/Contents/Info.plist", "0644:<plist>" + tronco + "</plist>"},
            {pasta + "/versao.txt", "0644:" + versao}};
}

// insert skips a key that is already there, so b can add paths but cannot change what a says about
// one. Overriding an entry takes an assignment by key.
Arvore unir(Arvore a, const Arvore& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// With no complete set of groups there is no group to blame, so the code is 10 and not 110. The
// check must also come before the first write, which the missing Library folder shows.
TEST(ModoInstalar, ContagemDeArgumentos) {
    CenarioAjudante c;
    const auto pacote = c.pacote("foo.zip", bundle_completo("Foo"));
    const Args um = c.grupo(pacote, "Brilho", "1.0", "Foo.aex");
    Args dezessete;
    for (int i = 0; i < 17; ++i) {
        dezessete = mais(dezessete, um);
    }
    // These are 0, 4, 6 and 85 arguments after the mode. The last two begin with a usable group,
    // so only the count can be the reason for refusing: 6 is not a multiple of five, and 85 is
    // seventeen whole groups, which is too many.
    for (const Args& args : {Args{"--efeito-instalar"}, instalar({"a", "b", "c", "d"}),
                             instalar(mais(um, {"x"})), instalar(dezessete)}) {
        const auto s = c.rodar(args);
        EXPECT_EQ(s.saida, "10\n") << args.size();
        EXPECT_EQ(s.status, 10);
    }
    EXPECT_FALSE(fs::exists(c.raiz / "Library"));
}

// The bundle sits under a wrapping Pacote/ folder that must not reach the disk. The loose text,
// .bat and .AEX files are accepted but not installed, foo.AEX matches the listed Foo.aex despite
// its case, and the empty Vazia folder is not created.
TEST(ModoInstalar, PacoteBomInstalaEImprimeZero) {
    CenarioAjudante c;
    auto entradas = bundle_completo("Foo", "Pacote/");
    entradas.push_back(zip_arquivo("LEIAME.txt", "leia"));
    entradas.push_back(zip_arquivo("win/instalar.bat", "@echo"));
    entradas.push_back(zip_arquivo("win/foo.AEX", "windows"));
    entradas.push_back(zip_pasta("Pacote/Foo.plugin/Contents/Vazia/"));
    // Modes from the zip are not copied as they are: 04755 lands as 0755, and 06666, which has no
    // execute bit, lands as 0644. Setuid, setgid and write access for others are lost on the way.
    entradas.push_back(
        zip_arquivo("Pacote/Foo.plugin/Contents/Resources/ferramenta", "ferramenta", 04755));
    entradas.push_back(zip_arquivo("Pacote/Foo.plugin/Contents/Resources/dado", "dado", 06666));
    const auto pacote = c.pacote("foo.zip", entradas);
    // By index a group holds the package path, its digest, the effect folder, the version and the
    // comma-separated .aex list; other tests change single arguments by these positions. The
    // version here has 27 characters, and the refusal cases include one of 28.
    Args grupo = c.grupo(pacote, "Brilho", "123456.123456.123456.123456", "Foo.aex");
    // The digest is compared without regard to case.
    for (char& ch : grupo[1]) {
        // toupper is undefined for a negative char, hence the cast to unsigned char first.
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    // Taken after the set-up and just before the run, so a difference can only come from the run.
    const Arvore antes = c.fora_dos_efeitos();
    const auto s = c.rodar(instalar(grupo));
    EXPECT_EQ(s.saida, "0\n");
    EXPECT_EQ(s.status, 0);
    const Arvore esperada =
        unir(foo_instalado("Brilho", "123456.123456.123456.123456"),
             {{"Brilho/Foo.plugin/Contents/Resources", "dir"},
              {"Brilho/Foo.plugin/Contents/Resources/ferramenta", "0755:ferramenta"},
              {"Brilho/Foo.plugin/Contents/Resources/dado", "0644:dado"}});
    EXPECT_EQ(ler_arvore(c.base()), esperada);
    EXPECT_EQ(c.fora_dos_efeitos(), antes);
    // The package is the application's to delete.
    EXPECT_TRUE(fs::exists(pacote));
    // The tree map has no entry for the base folder itself, so its mode needs its own check. The
    // mask 07777 also catches setuid, setgid and sticky bits.
    struct stat info {};
    ASSERT_EQ(::stat(c.base().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST(ModoInstalar, SubstituiOInstaladoSemSobras) {
    CenarioAjudante c;
    escrever_arquivo(c.efeito("Brilho") / "Foo.plugin/Contents/MacOS/Foo", "velho");
    escrever_arquivo(c.efeito("Brilho") / "Foo.plugin/Contents/Velho", "sai");
    escrever_arquivo(c.efeito("Brilho") / "Foo.plugin.novo/Contents/lixo", "de uma falha");
    escrever_arquivo(c.efeito("Brilho") / "versao.txt", "0.9");
    escrever_arquivo(c.efeito("Brilho") / "Outro.txt", "fica");
    const auto pacote = c.pacote("foo.zip", bundle_completo("Foo"));
    const auto s = c.rodar(instalar(c.grupo(pacote, "Brilho", "1.0", "Foo.aex")));
    EXPECT_EQ(s.saida, "0\n");
    EXPECT_EQ(ler_arvore(c.base()),
              unir(foo_instalado("Brilho", "1.0"), {{"Brilho/Outro.txt", "0644:fica"}}));
}

// Each refusal of a first group: its code, and nothing written anywhere.
TEST(ModoInstalar, RecusasDoPrimeiroGrupo) {
    // An empty entradas stands for a package that is not a zip. mudar runs once the group has been
    // built from the finished package, so it spoils one argument and leaves the others right.
    struct Caso {
        std::string nome;
        std::vector<EntradaZipTeste> entradas;
        std::function<void(Args&)> mudar; // applied to the group's five arguments
        int codigo;
    };
    const auto bom = bundle_completo("Foo");
    // Copies the good bundle and appends to it, so a case built this way is refused for its extra
    // entry and not for a missing executable.
    const auto com = [&](std::vector<EntradaZipTeste> extra) {
        auto e = bom;
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    };
    // The stored CRC does not belong to the contents, so the entry can only be refused by checking
    // what was extracted.
    auto lixo_crc = zip_arquivo("Foo.plugin/Contents/Resources/x", "conteudo");
    lixo_crc.crc = 1234;
    // Declares 10 bytes but unpacks to 100000, so the declared size cannot be relied on to bound
    // the output.
    auto mentira = zip_arquivo("Foo.plugin/Contents/Resources/x", std::string(100000, 'a'));
    mentira.tamanho = 10;
    // The opposite case: 7 bytes of content declared as 4294967280, which has to be refused on the
    // declared size.
    auto enorme = zip_arquivo("Foo.plugin/Contents/Resources/x", "pequeno");
    enorme.tamanho = 0xFFFFFFF0u;
    auto cifrado = zip_arquivo("Foo.plugin/Contents/Resources/x", "x");
    cifrado.flags = 1;
    auto metodo = zip_arquivo("Foo.plugin/Contents/Resources/x", "x");
    metodo.metodo = 12;
    // 110 is an argument of the wrong form, 111 a digest that does not match and 112 a package
    // that cannot be used. A digest one character short is therefore 110, while 64 zeros are well
    // formed and give 111. The bundle name must match the list in exact case, unlike a loose .aex
    // file: FOO.PLUGIN is refused for Foo.aex.
    const std::vector<Caso> casos = {
        {"versao com letra", bom, [](Args& g) { g[3] = "1.0a"; }, 110},
        {"versao longa", bom, [](Args& g) { g[3] = std::string(28, '1'); }, 110},
        {"pasta com digito", bom, [](Args& g) { g[2] = "Brilho2"; }, 110},
        {"pasta com barra", bom, [](Args& g) { g[2] = "a/b"; }, 110},
        {"pasta ..", bom, [](Args& g) { g[2] = ".."; }, 110},
        {"sha curto", bom, [](Args& g) { g[1].pop_back(); }, 110},
        {"lista com vazio", bom, [](Args& g) { g[4] = "Foo.aex,,Bar.aex"; }, 110},
        {"lista nao aex", bom, [](Args& g) { g[4] = "Foo.plugin"; }, 110},
        {"caminho nao utf8", bom, [](Args& g) { g[0] += "\xFF"; }, 110},
        {"sha diferente", bom, [](Args& g) { g[1] = std::string(64, '0'); }, 111},
        {"pacote ausente", bom, [](Args& g) { g[0] += ".nada"; }, 112},
        {"nao e zip", {}, [](Args&) {}, 112},
        {"sem executavel", {zip_arquivo("Foo.plugin/Contents/Info.plist", "x")}, [](Args&) {}, 112},
        {"executavel com outra caixa",
         {zip_arquivo("FOO.PLUGIN/Contents/MacOS/FOO", "x")},
         [](Args&) {},
         112},
        {"outro bundle", com({zip_arquivo("Bar.plugin/Contents/MacOS/Bar", "x")}), [](Args&) {},
         112},
        {"fora de Contents", com({zip_arquivo("Foo.plugin/Resources/x", "x")}), [](Args&) {}, 112},
        {"aex nao listado", com({zip_arquivo("Bar.aex", "x")}), [](Args&) {}, 112},
        {"solto de outro tipo", com({zip_arquivo("instalar.sh", "x")}), [](Args&) {}, 112},
        {"sobe da raiz", com({zip_arquivo("../Foo.plugin/Contents/x", "x")}), [](Args&) {}, 112},
        {"sobe mais", com({zip_arquivo("a/../../x.txt", "x")}), [](Args&) {}, 112},
        {"absoluto", com({zip_arquivo("/Foo.plugin/Contents/x", "x")}), [](Args&) {}, 112},
        {"link", com({zip_link("Foo.plugin/Contents/l", "/etc")}), [](Args&) {}, 112},
        {"link relativo", com({zip_link("Foo.plugin/Contents/l", "MacOS")}), [](Args&) {}, 112},
        {"nul no nome", com({zip_arquivo(std::string("Foo.plugin/Contents/a\0b", 24), "x")}),
         [](Args&) {}, 112},
        {"crc errado", com({lixo_crc}), [](Args&) {}, 112},
        {"mais dados que o declarado", com({mentira}), [](Args&) {}, 112},
        {"entrada enorme", com({enorme}), [](Args&) {}, 112},
        {"cifrado", com({cifrado}), [](Args&) {}, 112},
        {"metodo desconhecido", com({metodo}), [](Args&) {}, 112},
    };
    for (const Caso& caso : casos) {
        CenarioAjudante c;
        std::filesystem::path pacote;
        if (caso.entradas.empty()) {
            pacote = c.pacotes / "lixo.zip";
            escrever_arquivo(pacote, "isto não é um zip");
        } else {
            pacote = c.pacote("p.zip", caso.entradas);
        }
        Args grupo = c.grupo(pacote, "Brilho", "1.0", "Foo.aex");
        caso.mudar(grupo);
        const Arvore antes = c.fora_dos_efeitos();
        const auto s = c.rodar(instalar(grupo));
        EXPECT_EQ(s.saida, std::to_string(caso.codigo) + "\n") << caso.nome;
        EXPECT_EQ(s.status, caso.codigo) << caso.nome;
        // Staging may stay inside the effects folder after a failed extraction, so only the tree
        // outside it is compared as a whole.
        EXPECT_EQ(c.fora_dos_efeitos(), antes) << caso.nome;
        // No installed bundle and no version file, whatever staging a failed extraction left.
        EXPECT_FALSE(fs::exists(c.efeito("Brilho") / "Foo.plugin")) << caso.nome;
        EXPECT_FALSE(fs::exists(c.efeito("Brilho") / "versao.txt")) << caso.nome;
    }
}

// The digest in the group is that of the good package, and link.zip leads to those very bytes, so
// 112 must come from the kind of file. The FIFO has no writer: a plain blocking open for reading
// would hang the test instead of refusing.
TEST(ModoInstalar, PacoteQueNaoEArquivoComum) {
    CenarioAjudante c;
    const auto bom = c.pacote("foo.zip", bundle_completo("Foo"));
    const Args grupo = c.grupo(bom, "Brilho", "1.0", "Foo.aex");
    fs::create_symlink(bom, c.pacotes / "link.zip");
    fs::create_directories(c.pacotes / "pasta.zip");
    ASSERT_EQ(::mkfifo((c.pacotes / "fifo.zip").c_str(), 0600), 0);
    for (const char* nome : {"link.zip", "pasta.zip", "fifo.zip"}) {
        Args g = grupo;
        g[0] = (c.pacotes / nome).string();
        const auto s = c.rodar(instalar(g));
        EXPECT_EQ(s.saida, "112\n") << nome;
    }
    EXPECT_FALSE(fs::exists(c.raiz / "Library"));
}

// Groups are handled in order and a later failure does not undo an earlier one: Foo stays fully
// installed, and not even an empty Sombra folder appears.
TEST(ModoInstalar, SegundoGrupoComDigestoErrado) {
    CenarioAjudante c;
    const auto foo = c.pacote("foo.zip", bundle_completo("Foo"));
    const auto bar = c.pacote("bar.zip", bundle_completo("Bar"));
    Args segundo = c.grupo(bar, "Sombra", "2.0", "Bar.aex");
    // Only element 1, the digest of foo.zip, is taken from this throwaway group; its folder and
    // version do not matter.
    segundo[1] = c.grupo(foo, "x", "1", "Foo.aex")[1];
    const auto s = c.rodar(instalar(mais(c.grupo(foo, "Brilho", "1.0", "Foo.aex"), segundo)));
    EXPECT_EQ(s.saida, "211\n");
    EXPECT_EQ(s.status, 211);
    EXPECT_EQ(ler_arvore(c.base()), foo_instalado("Brilho", "1.0"));
}

TEST(ModoInstalar, CodigoDeGrupoAlemDos8Bits) {
    CenarioAjudante c;
    const auto foo = c.pacote("foo.zip", bundle_completo("Foo"));
    Args args = {"--efeito-instalar"};
    for (int i = 0; i < 3; ++i) {
        args = mais(args, c.grupo(foo, "Brilho", "1.0", "Foo.aex"));
    }
    // The trailing comma leaves an empty last item, which makes the list malformed and gives
    // reason 10.
    args.back() = "Foo.aex,Foo.aex,"; // the third group's list
    const auto s = c.rodar(args);
    EXPECT_EQ(s.saida, "310\n");
    // An exit status keeps only 8 bits: 310 becomes 54. The printed line is the one place where
    // the whole code can be read.
    EXPECT_EQ(s.status, 310 & 0xFF);
}

// Links planted where the helper works: the run refuses with 14 (or replaces the link
// itself), and what the links point at stays as it was.
TEST(ModoInstalar, LinksPlantados) {
    struct Caso {
        std::string onde; // relative to the effects base folder's parent
        int codigo;
        bool instalado;
    };
    // The first four links stand on the way to the effect or in the place of the installed bundle,
    // so going on would mean working through them. The other six stand at names the run itself
    // writes, moves to or deletes, where the link can be dropped without touching its target.
    const std::vector<Caso> casos = {
        {"Vantorell/Brilho", 114, false},
        {"Vantorell", 114, false},
        {"../MediaCore", 114, false},
        {"Vantorell/Brilho/Foo.plugin", 114, false},
        {"Vantorell/Brilho/Foo.plugin.novo", 0, true},
        {"Vantorell/Brilho/versao.txt", 0, true},
        {"Vantorell/Brilho/Foo.plugin.anterior", 0, true},
        {"Vantorell/Brilho/Foo.plugin.removendo", 0, true},
        {"Vantorell/Brilho/Foo.plugin.anterior.removendo", 0, true},
        {"Vantorell/Brilho/versao.txt.novo", 0, true},
    };
    for (const Caso& caso : casos) {
        CenarioAjudante c;
        // An installed bundle, so the commit moves it aside where a link may wait.
        if (caso.instalado) {
            // The refused cases get no bundle: with a link meant for Vantorell/Brilho, for
            // example, this write would create a real folder at that name and the link could not
            // be made.
            escrever_arquivo(c.efeito("Brilho") / "Foo.plugin/Contents/MacOS/Foo", "velho");
        }
        // Folding ".." in the text of the path keeps create_directories to the folders above the
        // link; otherwise it would have to pass through the base folder's parent to reach them.
        const fs::path onde = (c.base().parent_path() / caso.onde).lexically_normal();
        fs::create_directories(onde.parent_path());
        fs::create_directory_symlink(c.sentinela, onde);
        const auto pacote = c.pacote("foo.zip", bundle_completo("Foo"));
        const auto s = c.rodar(instalar(c.grupo(pacote, "Brilho", "1.0", "Foo.aex")));
        EXPECT_EQ(s.saida, std::to_string(caso.codigo) + "\n") << caso.onde;
        EXPECT_EQ(ler_arvore(c.sentinela), c.sentinela_intacta()) << caso.onde;
        if (caso.instalado) {
            // The whole tree is compared, so a link or a set-aside bundle left under one of the
            // working names fails the case.
            EXPECT_EQ(ler_arvore(c.base()), foo_instalado("Brilho", "1.0")) << caso.onde;
        } else {
            // symlink_status looks at the link without following it, which shows that the refused
            // run left it in place.
            EXPECT_EQ(fs::symlink_status(onde).type(), fs::file_type::symlink) << caso.onde;
        }
    }
}

// Bundles are found by the stem of each listed name, Foo.aex to Foo.plugin, and Baz, which is not
// installed, is no error. Folders go only once empty: the base outlives Brilho because Sombra is
// still in it, then goes with Sombra, while its parent stays.
TEST(ModoRemover, RemoveBundlesVersaoEPastasVazias) {
    CenarioAjudante c;
    escrever_arquivo(c.efeito("Brilho") / "Foo.plugin/Contents/MacOS/Foo", "x");
    escrever_arquivo(c.efeito("Brilho") / "Bar.plugin/Contents/MacOS/Bar", "x");
    escrever_arquivo(c.efeito("Brilho") / "versao.txt", "1.0");
    escrever_arquivo(c.efeito("Sombra") / "versao.txt", "2.0");
    const Arvore antes = c.fora_dos_efeitos();
    auto s = c.rodar({"--efeito-remover", "Brilho", "Foo.aex,Bar.aex,Baz.aex"});
    EXPECT_EQ(s.saida, "0\n");
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(ler_arvore(c.base()), (Arvore{{"Sombra", "dir"}, {"Sombra/versao.txt", "0644:2.0"}}));

    s = c.rodar({"--efeito-remover", "Sombra", "Foo.aex"});
    EXPECT_EQ(s.saida, "0\n");
    EXPECT_FALSE(fs::exists(c.base()));
    EXPECT_TRUE(fs::exists(c.base().parent_path()));
    EXPECT_EQ(c.fora_dos_efeitos(), antes);

    // Nothing installed at all: nothing to do.
    s = c.rodar({"--efeito-remover", "Brilho", "Foo.aex"});
    EXPECT_EQ(s.saida, "0\n");
}

// The version file cannot take its place (a folder stands there): the new bundles stay,
// the staged version file goes, and the code is the group's.
TEST(ModoInstalar, VersaoQueNaoEntraDeixaOsBundlesNovos) {
    CenarioAjudante c;
    escrever_arquivo(c.efeito("Brilho") / "Foo.plugin/Contents/MacOS/Foo", "velho");
    // Writing a file below versao.txt makes that name a non-empty folder, which a rename of the
    // staged file cannot replace.
    escrever_arquivo(c.efeito("Brilho") / "versao.txt/dentro", "x");
    const auto pacote = c.pacote("foo.zip", bundle_completo("Foo"));
    const auto s = c.rodar(instalar(c.grupo(pacote, "Brilho", "1.0", "Foo.aex")));
    EXPECT_EQ(s.saida, "113\n");
    // Apart from the folder at versao.txt this is a complete install, so the comparison also
    // requires that no Foo.plugin.anterior or versao.txt.novo is left.
    Arvore esperada = foo_instalado("Brilho", "1.0");
    esperada.erase("Brilho/versao.txt");
    esperada["Brilho/versao.txt"] = "dir";
    esperada["Brilho/versao.txt/dentro"] = "0644:x";
    EXPECT_EQ(ler_arvore(c.base()), esperada);
}

// The staged version file cannot be written (a folder comes back at its name as soon as it is
// deleted): the run fails before any bundle moves, so what is installed stays as it was and
// never reads as a version whose bundles are not all in place.
TEST(ModoInstalar, VersaoQueNaoSeGravaNaoMudaOInstalado) {
    CenarioAjudante c;
    const fs::path e = c.efeito("Brilho");
    escrever_arquivo(e / "Foo.plugin/Contents/MacOS/Foo", "velho");
    escrever_arquivo(e / "versao.txt", "0.9");
    const Arvore instalado = ler_arvore(c.base());
    const fs::path preparada = e / "versao.txt.novo";
    const auto pacote = c.pacote("foo.zip", bundle_completo("Foo"));
    const Args argumentos =
        mais({"vantorell"}, instalar(c.grupo(pacote, "Brilho", "1.0", "Foo.aex")));
    int recolocada = 0;
    {
        // The action must last only for the run: if it outlived this block it could change the
        // tree while the checks below read it.
        const AcaoNoPasso volta([&](std::string_view) {
            if (!fs::exists(preparada)) {
                // The file inside keeps the folder from being empty, so a plain unlink or rmdir
                // cannot clear the name.
                escrever_arquivo(preparada / "no-caminho", "x");
                ++recolocada;
            }
        });
        EXPECT_EQ(modo_instalar_efeitos(c.raiz, argumentos), 113);
    }
    // Shows that the action really ran; without it, 113 could have come from something else.
    EXPECT_GT(recolocada, 0);
    // The filter drops both staging names with everything below them but not Foo.plugin.anterior,
    // so a bundle that had been moved aside would still make the comparison fail.
    Arvore visto = ler_arvore(c.base());
    // The staged bundle and the folder in the version file's way may stay.
    std::erase_if(visto, [](const auto& entrada) {
        return entrada.first.starts_with("Brilho/Foo.plugin.novo") ||
               entrada.first.starts_with("Brilho/versao.txt.novo");
    });
    EXPECT_EQ(visto, instalado);
}

// What dead runs left beside the bundles goes with the effect: a bundle half removed, a
// staged and a replaced bundle, the new bundle of an undone commit half removed, a staged
// version file; a link among them is removed itself.
TEST(ModoRemover, SobrasDeExecucoesMortasVaoJunto) {
    // Bar.plugin itself is not installed, so its leftovers must be found from the list and not
    // from the bundles present. The link points at the sentinel, whose files would be lost if the
    // removal followed it.
    CenarioAjudante c;
    const fs::path e = c.efeito("Brilho");
    escrever_arquivo(e / "Foo.plugin/Contents/MacOS/Foo", "x");
    escrever_arquivo(e / "Foo.plugin.removendo/Contents/Info.plist", "meio apagado");
    escrever_arquivo(e / "Bar.plugin.anterior.removendo/Contents/Info.plist", "meio apagado");
    escrever_arquivo(e / "Foo.plugin.novo/Contents/MacOS/Foo", "preparado");
    escrever_arquivo(e / "Bar.plugin.anterior/Contents/MacOS/Bar", "substituido");
    fs::create_directory_symlink(c.sentinela, e / "Bar.plugin.removendo");
    escrever_arquivo(e / "versao.txt.novo", "2.0");
    escrever_arquivo(e / "versao.txt", "1.0");
    const Arvore sentinela = ler_arvore(c.sentinela);
    const auto s = c.rodar({"--efeito-remover", "Brilho", "Foo.aex,Bar.aex"});
    EXPECT_EQ(s.saida, "0\n");
    // The effect folder is removed only when empty, so a missing base proves that every leftover
    // is gone.
    EXPECT_FALSE(fs::exists(c.base()));
    EXPECT_EQ(ler_arvore(c.sentinela), sentinela);
}

// A file that is not the effect's own keeps the folder and is not a failure: the code is still 0.
// The missing version file is no error either.
TEST(ModoRemover, PastaComOutrosArquivosFica) {
    CenarioAjudante c;
    escrever_arquivo(c.efeito("Brilho") / "Foo.plugin/Contents/MacOS/Foo", "x");
    escrever_arquivo(c.efeito("Brilho") / "LEIAME.txt", "fica");
    const auto s = c.rodar({"--efeito-remover", "Brilho", "Foo.aex"});
    EXPECT_EQ(s.saida, "0\n");
    EXPECT_EQ(ler_arvore(c.base()),
              (Arvore{{"Brilho", "dir"}, {"Brilho/LEIAME.txt", "0644:fica"}}));
}

TEST(ModoRemover, Recusas) {
    struct Caso {
        Args argumentos;
        std::string plantar; // a link to the sentinel, relative to the base folder's parent
        int codigo;
    };
    const std::vector<Caso> casos = {
        {{"--efeito-remover", "Brilho"}, "", 10},
        {{"--efeito-remover", "Brilho", "Foo.aex", "x"}, "", 10},
        {{"--efeito-remover", "Bri1ho", "Foo.aex"}, "", 10},
        {{"--efeito-remover", "Brilho", "Foo.aex,"}, "", 10},
        // The list is checked before the folder.
        {{"--efeito-remover", "Bri1ho", "Foo"}, "Vantorell", 10},
        {{"--efeito-remover", "Brilho", "Foo.aex"}, "Vantorell", 14},
        {{"--efeito-remover", "Brilho", "Foo.aex"}, "Vantorell/Brilho", 14},
        {{"--efeito-remover", "Brilho", "Foo.aex"}, "../MediaCore", 14},
        {{"--efeito-remover", "Brilho", "Foo.aex"}, "Vantorell/Brilho/Foo.plugin", 14},
    };
    for (const Caso& caso : casos) {
        CenarioAjudante c;
        // The sentinel is dressed up as an effect, with a bundle and a version file of the
        // expected names, so that a run going through a link at Vantorell/Brilho would find
        // something to delete. The snapshot has to come after these writes.
        escrever_arquivo(c.sentinela / "Foo.plugin/Contents/MacOS/Foo", "alheio");
        escrever_arquivo(c.sentinela / "versao.txt", "alheio");
        const Arvore sentinela = ler_arvore(c.sentinela);
        if (!caso.plantar.empty()) {
            const fs::path onde = (c.base().parent_path() / caso.plantar).lexically_normal();
            fs::create_directories(onde.parent_path());
            fs::create_directory_symlink(c.sentinela, onde);
        }
        const auto s = c.rodar(caso.argumentos);
        // Index 1 is the folder argument; a new case needs at least two arguments for this
        // message.
        EXPECT_EQ(s.saida, std::to_string(caso.codigo) + "\n") << caso.argumentos[1];
        EXPECT_EQ(ler_arvore(c.sentinela), sentinela);
    }
}

#ifdef PROGRAMA_PRODUTO
// The product itself refuses a bad request before it touches anything.
TEST(ModosDoProduto, PedidoInvalido) {
    // No temporary root is passed to the product, so this test keeps to requests that must be
    // refused on their arguments alone.
    auto programas = criar_programas_do_sistema();
    for (const Args& args :
         {Args{"--efeito-instalar"}, Args{"--efeito-instalar", "a", "b"},
          Args{"--efeito-remover", "Brilho"}, Args{"--efeito-remover", "Bri1ho", "Foo.aex"}}) {
        PedidoPrograma pedido;
        pedido.executavel = PROGRAMA_PRODUTO;
        pedido.argumentos = args;
        const auto r = programas->executar(pedido);
        // An empty result has no output to read, so the test stops here instead of reading through
        // it.
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->saida, "10\n");
        EXPECT_EQ(r->codigo_saida, 10);
    }
}
#endif

} // namespace
} // namespace vantorell
