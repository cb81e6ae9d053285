/*
 * Runs the helper mode that takes an extension out of the shared CEP folder and compares the disk
 * before and after. A copy is planted with a manifest that names its bundle, the helper runs in a
 * scenario with its own root, and the result is judged by exit status and files, since this mode
 * prints nothing.
 */
#include "ajudante_teste.hpp"
#include "local/pastas_cep.hpp"

#include <gtest/gtest.h>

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
    // Malformed requests end with 10, and a link in place of either folder with 14.
    const std::vector<Caso> casos = {
        {{"--extensao-retirar-comum"}, "", 10},
        {{"--extensao-retirar-comum", "com.vantorell.brilho", "x"}, "", 10},
        {{"--extensao-retirar-comum", "com.outro.brilho"}, "", 10},
        {{"--extensao-retirar-comum", "com.vantorell..x"}, "", 10},
        {{"--extensao-retirar-comum", "com.vantorell.brilho"}, "extensions", 14},
        {{"--extensao-retirar-comum", "com.vantorell.brilho"}, "vantorell-anterior", 14},
    };
    for (const Caso& caso : casos) {
        CenarioAjudante c;
        const fs::path comum = pasta_cep_comum(c.raiz);
        if (caso.plantar == "extensions") {
            fs::create_directories(comum.parent_path());
            // The copy is put behind the link, so a helper that followed it would find something
            // to move and change the sentinel.
            copia(c.sentinela / "com.vantorell.brilho", "com.vantorell.brilho", "9.9");
            fs::create_directory_symlink(c.sentinela, comum);
        } else {
            copia(comum / "com.vantorell.brilho", "com.vantorell.brilho", "1.0");
            if (!caso.plantar.empty()) {
                fs::create_directory_symlink(c.sentinela, comum.parent_path() / caso.plantar);
            }
        }
        // Taken after planting, because the sentinel itself may have just received a copy.
        const Arvore sentinela = ler_arvore(c.sentinela);
        const auto s = c.rodar(caso.argumentos);
        EXPECT_EQ(s.saida, "") << caso.argumentos.size();
        EXPECT_EQ(s.status, caso.status) << caso.plantar;
        EXPECT_EQ(ler_arvore(c.sentinela), sentinela) << caso.plantar;
    }
}

} // namespace
} // namespace vantorell
