#include "ajudante_teste.hpp"
#include "local/pastas_cep.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace teste;

void copia(const fs::path& pasta, const std::string& bundle, const std::string& versao) {
    escrever_arquivo(pasta / "CSXS/manifest.xml", "<ExtensionManifest ExtensionBundleId=\"" +
                                                      bundle + "\" ExtensionBundleVersion=\"" +
                                                      versao + "\"/>");
    // The page holds the version, so reading it later tells which copy was moved.
    escrever_arquivo(pasta / "index.html", versao);
}

TEST(ModoRetirar, MoveACopiaParaAGuardaSemImprimir) {
    CenarioAjudante c;
    const fs::path comum = pasta_cep_comum(c.raiz);
    copia(comum / "com.vantorell.brilho", "com.vantorell.brilho", "1.0");
    copia(comum / "outra", "com.vantorell.outra", "2.0");
    const auto s = c.rodar({"--extensao-retirar-comum", "com.vantorell.brilho"});
    EXPECT_EQ(s.saida, "");
    EXPECT_EQ(s.status, 0);
    EXPECT_FALSE(fs::exists(comum / "com.vantorell.brilho"));
    EXPECT_TRUE(fs::exists(comum / "outra/index.html"));
    // The copy is kept under its bundle id in a folder beside the CEP one, not deleted.
    EXPECT_EQ(
        ler_arquivo(comum.parent_path() / "vantorell-anterior/com.vantorell.brilho/index.html"),
        "1.0");

    // Nothing to move is a success too.
    EXPECT_EQ(c.rodar({"--extensao-retirar-comum", "com.vantorell.brilho"}).status, 0);
}

TEST(ModoRetirar, Recusas) {
    struct Caso {
        std::vector<std::string> argumentos;
        std::string plantar; // a link to the sentinel, relative to the CEP folder's parent
        int status;
    };
    const std::vector<Caso> casos = {
        {{"--extensao-retirar-comum"}, "", 10},
        {{"--extensao-retirar-comum", "com.vantorell.brilho", "x"}, "", 10},
        {{"--extensao-retirar-comum", "com.outro.brilho"}, "", 10},
        {{"--extensao-retirar-comum", "com.vantorell..x"}, "", 10},
        {{"--extensao-retirar-comum", "com.vantorell.brilho"}, "extensions", 14},
        {{"--extensao-retirar-comum", "com.vantorell.brilho"}, "vantorell-anterior", 14},
        // The CEP folder itself a link, to a folder with no guard in it yet.
        {{"--extensao-retirar-comum", "com.vantorell.brilho"}, "CEP", 14},
    };
    for (const Caso& caso : casos) {
        CenarioAjudante c;
        const fs::path comum = pasta_cep_comum(c.raiz);
        if (caso.plantar == "extensions") {
            fs::create_directories(comum.parent_path());
            copia(c.sentinela / "com.vantorell.brilho", "com.vantorell.brilho", "9.9");
            fs::create_directory_symlink(c.sentinela, comum);
        } else if (caso.plantar == "CEP") {
            fs::create_directories(comum.parent_path().parent_path());
            copia(c.sentinela / "extensions/com.vantorell.brilho", "com.vantorell.brilho", "9.9");
            fs::create_directory_symlink(c.sentinela, comum.parent_path());
        } else {
            copia(comum / "com.vantorell.brilho", "com.vantorell.brilho", "1.0");
            if (!caso.plantar.empty()) {
                fs::create_directory_symlink(c.sentinela, comum.parent_path() / caso.plantar);
            }
        }
        const Arvore sentinela = ler_arvore(c.sentinela);
        const auto s = c.rodar(caso.argumentos);
        EXPECT_EQ(s.saida, "") << caso.argumentos.size();
        EXPECT_EQ(s.status, caso.status) << caso.plantar;
        EXPECT_EQ(ler_arvore(c.sentinela), sentinela) << caso.plantar;
    }
}

// A guard that is not root's own closed folder is never used: another user made it
// beforehand, or may write into it, or it is no folder. Nothing moves. Where nobody but root
// can rename in the CEP folder, root's guard left open to reading by an earlier build can
// only be root's own: it is closed and used.
TEST(ModoRetirar, GuardaQueNaoServe) {
    struct Caso {
        std::string nome;
        std::function<void(const fs::path&)> preparar;
        bool cep_de_outro; // another user may rename entries of the CEP folder
        int status;
        bool so_como_root;
    };
    constexpr uid_t outro = 65534;
    const auto pasta_com = [](mode_t modo, bool de_outro = false) {
        return [modo, de_outro](const fs::path& g) {
            fs::create_directories(g);
            if (de_outro) {
                ASSERT_EQ(::chown(g.c_str(), outro, outro), 0);
            }
            ASSERT_EQ(::chmod(g.c_str(), modo), 0);
        };
    };
    const std::vector<Caso> casos = {
        {"de outro usuario", pasta_com(0755, true), false, 16, true},
        {"de outro usuario e fechada", pasta_com(0700, true), false, 16, true},
        {"de uma versao anterior", pasta_com(0755), false, 0, false},
        {"aberta ao grupo", pasta_com(0775), false, 0, false},
        {"aberta a todos", pasta_com(0757), false, 0, false},
        {"de uma versao anterior, CEP de outro", pasta_com(0755), true, 16, true},
        {"aberta ao grupo, CEP de outro", pasta_com(0775), true, 16, true},
        // Where another user can rename in the CEP folder: the real extensions folder (the
        // administrator's, readable by all, holding another maker's extension) put under the
        // guard's name, and a folder of theirs in its place with a copy named like that one.
        {"a pasta de extensoes de verdade",
         [](const fs::path& g) {
             copia(g / "outra", "com.outro.coisa", "3.0");
             ASSERT_EQ(::chmod(g.c_str(), 0755), 0);
             copia(g.parent_path() / "extensions" / "outra", "com.vantorell.brilho", "6.6");
         },
         true, 16, true},
        {"um arquivo", [](const fs::path& g) { escrever_arquivo(g, "x"); }, false, 16, false},
    };
    for (const Caso& caso : casos) {
        if (caso.so_como_root && ::geteuid() != 0) {
            continue; // handing a folder to another user needs root
        }
        CenarioAjudante c;
        const fs::path comum = pasta_cep_comum(c.raiz);
        const fs::path guarda = comum.parent_path() / "vantorell-anterior";
        copia(comum / "com.vantorell.brilho", "com.vantorell.brilho", "1.0");
        caso.preparar(guarda);
        if (caso.cep_de_outro) {
            ASSERT_EQ(::chown(comum.parent_path().c_str(), outro, outro), 0);
        }
        const Arvore antes = ler_arvore(c.temp.caminho());
        const auto s = c.rodar({"--extensao-retirar-comum", "com.vantorell.brilho"});
        EXPECT_EQ(s.saida, "") << caso.nome;
        EXPECT_EQ(s.status, caso.status) << caso.nome;
        if (caso.status != 0) {
            EXPECT_EQ(ler_arvore(c.temp.caminho()), antes) << caso.nome;
            continue;
        }
        EXPECT_FALSE(fs::exists(comum / "com.vantorell.brilho")) << caso.nome;
        EXPECT_EQ(ler_arquivo(guarda / "com.vantorell.brilho/index.html"), "1.0") << caso.nome;
        struct stat st {};
        ASSERT_EQ(::lstat(guarda.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700U) << caso.nome;
    }
}

} // namespace
} // namespace vantorell
