#include "apoio/home_temporario.hpp"
#include "painel/troca_pendente.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace vantorell {
namespace {

using teste::escrever_arquivo;
using teste::HomeTemporario;
namespace fs = std::filesystem;

// Built from the scratch home and not by the tested code, so the expected places are fixed
// independently.
fs::path vantorell_de(const HomeTemporario& home) {
    return home.caminho() / "Library" / "Application Support" / "Vantorell";
}

TEST(TrocaPendente, ApagaSoOArquivoDoTrabalho) {
    HomeTemporario home;
    const fs::path updates = vantorell_de(home) / "painel" / "updates";
    escrever_arquivo(updates / "swap-job.json", "{}");
    // The neighbours cover a sibling, a file one level up and the same file name under another
    // slug.
    escrever_arquivo(updates / "outro.json", "{}");
    escrever_arquivo(vantorell_de(home) / "painel" / "abriu.json", "{}");
    escrever_arquivo(vantorell_de(home) / "outro" / "updates" / "swap-job.json", "{}");
    apagar_troca_pendente("painel");
    EXPECT_FALSE(fs::exists(updates / "swap-job.json"));
    EXPECT_TRUE(fs::exists(updates / "outro.json"));
    EXPECT_TRUE(fs::exists(vantorell_de(home) / "painel" / "abriu.json"));
    EXPECT_TRUE(fs::exists(vantorell_de(home) / "outro" / "updates" / "swap-job.json"));
    apagar_troca_pendente("painel"); // already gone: nothing to report
    apagar_troca_pendente("ausente");
}

TEST(TrocaPendente, PastaNoLugarDoArquivoFica) {
    HomeTemporario home;
    const fs::path trabalho = vantorell_de(home) / "p" / "updates" / "swap-job.json";
    // An empty folder is the telling case, because a plain fs::remove would delete it.
    fs::create_directories(trabalho);
    apagar_troca_pendente("p");
    EXPECT_TRUE(fs::is_directory(trabalho));
}

TEST(TrocaPendente, SlugRuimNaoTocaNada) {
    HomeTemporario home;
    const fs::path suporte = home.caminho() / "Library" / "Application Support";
    // One character over the longest slug accepted, which is 40.
    const std::string longo(41, 'a');
    // Each file is where the malformed slug would lead.
    struct Caso {
        std::string slug;
        fs::path alvo;
    };
    // For "..", Vantorell/../updates leads to Application Support/updates. An empty slug and "."
    // lead to the same file.
    const std::vector<Caso> casos = {
        {"..", suporte / "updates" / "swap-job.json"},
        {".", vantorell_de(home) / "updates" / "swap-job.json"},
        {"a/b", vantorell_de(home) / "a" / "b" / "updates" / "swap-job.json"},
        {longo, vantorell_de(home) / longo / "updates" / "swap-job.json"},
        {"", vantorell_de(home) / "updates" / "swap-job.json"},
        {"P", vantorell_de(home) / "P" / "updates" / "swap-job.json"},
    };
    // All targets are in place before the first call, so no check can pass over a file planted
    // later.
    for (const Caso& c : casos) {
        escrever_arquivo(c.alvo, "{}");
    }
    for (const Caso& c : casos) {
        apagar_troca_pendente(c.slug);
        EXPECT_TRUE(fs::exists(c.alvo)) << c.slug;
    }
}

TEST(TrocaPendente, SemHomeNaoFazNada) {
    HomeTemporario home;
    ::unsetenv("HOME");
    // Not even under the temporary folder that stands in for HOME elsewhere.
    const std::string slug = "teste-troca-" + std::to_string(::getpid());
    const fs::path alvo = home.temporaria() / "Vantorell" / slug / "updates" / "swap-job.json";
    escrever_arquivo(alvo, "{}");
    apagar_troca_pendente(slug);
    EXPECT_TRUE(fs::exists(alvo));
}

} // namespace
} // namespace vantorell
