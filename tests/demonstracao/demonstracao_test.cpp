// The demo of scripts/demonstrar.sh run headless, as a user would use it: its page driver
// opens the effects tab, installs an extension and an effect, migrates one, uninstalls an
// extension and an effect and rolls one back. One run of the demo serves every check below:
// what the page showed, then what is on disk in the demo's own HOME and root.

#include "apoio/executar_com_home.hpp"
#include "apoio/home_temporario.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace vantorell::teste {
namespace {

namespace fs = std::filesystem;

// Passed to the demo in this order and used again as the keys under which its result lines are
// looked up, so a name changed here must also change in the tests that ask for it.
const std::vector<std::string> kPassos = {
    "aba:efeitos", "aba:tudo",          "legendas",           "quarvelo",
    "paleta",      "desinstalar:ritmo", "desinstalar:brilho", "voltar:narrador",
};

// The effects base folder below a root.
const fs::path kEfeitos =
    "Library/Application Support/Adobe/Common/Plug-ins/7.0/MediaCore/Vantorell";

// Runs the demo with HOME set to `home`; its exit status, or -1 when it did not exit.
int executar_demonstracao(const fs::path& home, const fs::path& resultados) {
    // The options and the results path come first, then the steps as separate arguments. The demo
    // writes its lines to that path, where the fixture reads them after the exit.
    std::vector<std::string> argumentos{PROGRAMA_DEMONSTRACAO, "--sem-login", "--roteiro",
                                        resultados.string()};
    argumentos.insert(argumentos.end(), kPassos.begin(), kPassos.end());
    return executar_com_home(std::move(argumentos), home);
}

// Cuts the version out of the text between the attribute's quotes. With the attribute at offset
// 40, its 24 characters put the value at 64; a closing quote at 69 gives 69 - 40 - 24 = 5
// characters, as in "2.1.0". A missing file reads as empty text and so gives "(sem manifesto)".
std::string versao_do_manifesto(const fs::path& extensao) {
    const std::string texto = ler_arquivo(extensao / "CSXS/manifest.xml").value_or("");
    const std::string atributo = "ExtensionBundleVersion=\"";
    const auto inicio = texto.find(atributo);
    if (inicio == std::string::npos) {
        return "(sem manifesto)";
    }
    const auto fim = texto.find('"', inicio + atributo.size());
    return texto.substr(inicio + atributo.size(), fim - inicio - atributo.size());
}

// The error_code form makes a folder that cannot be opened yield an empty set instead of an
// exception.
std::set<std::string> nomes_em(const fs::path& pasta) {
    std::set<std::string> nomes;
    std::error_code erro;
    for (const auto& e : fs::directory_iterator(pasta, erro)) {
        nomes.insert(e.path().filename().string());
    }
    return nomes;
}

// The mask keeps the set-ID and sticky bits too, so a comparison with 0755 also fails when one of
// those is set.
fs::perms permissoes(const fs::path& caminho) {
    return fs::status(caminho).permissions() & fs::perms::mask;
}

// Holds the outcome of the single run in static members, which the tests read without changing.
// The disk checks therefore see the state after the last step, not after the step a test is about.
class Demonstracao : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created before the temporary folder is listed, so that this folder is not counted among
        // the run's leftovers.
        pasta_ = new PastaTemporaria();
        // Must be noted before the run: afterwards, effects already on the machine could not be
        // told from ones the demo put there.
        efeitos_da_maquina_antes_ = fs::exists("/" / kEfeitos);
        const fs::path resultados = home() / "resultados.txt";
        const auto antes = nomes_em(fs::temp_directory_path());
        status_ = executar_demonstracao(home(), resultados);
        for (const std::string& nome : nomes_em(fs::temp_directory_path())) {
            if (!antes.contains(nome)) {
                sobras_temporarias_.push_back(nome);
            }
        }
        std::istringstream texto(ler_arquivo(resultados).value_or(""));
        for (std::string linha; std::getline(texto, linha);) {
            linhas_.push_back(linha);
            // With exceptions off, a line that is not JSON, such as "fechar", gives a discarded
            // value. It stays in linhas_ but gets no entry in passos_.
            const auto j = nlohmann::json::parse(linha, nullptr, false);
            if (j.is_object() && j.contains("passo") && j["passo"].is_string()) {
                // If a step leaves more than one line, the last one wins.
                passos_[j["passo"].get<std::string>()] = j;
            }
        }
    }
    static void TearDownTestSuite() {
        // Waits until the last test has finished, because the disk checks read below this folder.
        delete pasta_;
        pasta_ = nullptr;
    }

    static fs::path home() { return pasta_->caminho(); }
    static fs::path cep() { return home() / "Library/Application Support/Adobe/CEP/extensions"; }
    static fs::path app() { return home() / "Library/Caches/Vantorell/App"; }
    // kEfeitos has no leading slash, so it is appended to the demo's root. An absolute path on the
    // right would replace everything before it.
    static fs::path efeitos() { return home() / "raiz" / kEfeitos; }

    // What the page showed at one step; an empty object when the step left no line.
    static nlohmann::json passo(const std::string& nome) {
        const auto it = passos_.find(nome);
        // An empty object rather than null lets callers use value() with a default, which throws
        // on null.
        return it == passos_.end() ? nlohmann::json::object() : it->second;
    }
    // Without a text version the step's whole JSON is returned, "{}" for a step with no line, so
    // the result can be searched either way.
    static std::string versao_na_pagina(const std::string& nome) {
        const auto p = passo(nome);
        return p.contains("versao") && p["versao"].is_string() ? p["versao"].get<std::string>()
                                                               : p.dump();
    }

    static inline PastaTemporaria* pasta_ = nullptr;
    // Starts at the same -1 that stands for a run that did not exit.
    static inline int status_ = -1;
    static inline bool efeitos_da_maquina_antes_ = false;
    static inline std::vector<std::string> linhas_;
    static inline std::map<std::string, nlohmann::json> passos_;
    static inline std::vector<std::string> sobras_temporarias_;
};

TEST_F(Demonstracao, RodaCadaPassoEFecha) {
    EXPECT_EQ(status_, 0);
    // Stops here when there are no lines, since back() on an empty vector is undefined.
    ASSERT_FALSE(linhas_.empty());
    EXPECT_EQ(linhas_.back(), "fechar");
    for (const std::string& p : kPassos) {
        const auto linha = passo(p);
        // A step with no line comes back as an empty object, which has no "erro" either; this
        // check is what catches it.
        EXPECT_TRUE(linha.contains("passo")) << p << " não deixou linha";
        EXPECT_FALSE(linha.contains("erro")) << linha.dump();
    }
}

TEST_F(Demonstracao, AbaDeEfeitosMostraOsEfeitosDoCatalogo) {
    const auto aba = passo("aba:efeitos");
    // Array comparison includes the order, so the cards must appear with "quarvelo" first.
    EXPECT_EQ(aba.value("cartoes", nlohmann::json::array()),
              nlohmann::json::parse(R"(["quarvelo","brilho"])"))
        << aba.dump();
    // The default is the opposite of the expected value, so a missing field fails.
    EXPECT_EQ(aba.value("vazia", true), false);
}

TEST_F(Demonstracao, InstalaExtensaoComProgressoEPacoteAssinado) {
    const auto p = passo("legendas");
    EXPECT_EQ(p.value("fases", nlohmann::json::array()),
              nlohmann::json::parse(R"(["conferindo","baixando","instalando","pronto"])"))
        << p.dump();
    // The package comes in many pieces, each shown, up to the size that the version signed.
    const auto b = p.value("baixando", nlohmann::json::object());
    EXPECT_GT(b.value("eventos", 0), 10) << p.dump();
    // The defaults differ, 0 against -1, so two missing fields do not pass as equal.
    EXPECT_EQ(b.value("recebidos", 0), b.value("total", -1)) << p.dump();
    EXPECT_NE(versao_na_pagina("legendas").find("2.1.0"), std::string::npos);

    const fs::path instalada = cep() / "com.vantorell.legendas";
    EXPECT_EQ(versao_do_manifesto(instalada), "2.1.0");
    EXPECT_TRUE(fs::is_regular_file(instalada / "META-INF/signatures.xml"));
    std::error_code erro;
    // On failure file_size returns the largest uintmax_t instead of throwing, which cannot equal
    // the expected 640 * 1024 = 655360 bytes.
    EXPECT_EQ(fs::file_size(instalada / "img/fundo.bin", erro), std::uintmax_t{640} << 10);
}

TEST_F(Demonstracao, InstalaEfeitoPeloAjudanteNaRaizDaDemonstracao) {
    const auto p = passo("quarvelo");
    const auto fases = p.value("fases", nlohmann::json::array());
    // The permission phase may come anywhere in the list; what is fixed is that it appears and
    // that "pronto" is last.
    EXPECT_NE(std::find(fases.begin(), fases.end(), "permissao"), fases.end()) << p.dump();
    EXPECT_EQ(fases.empty() ? nlohmann::json() : fases.back(), "pronto") << p.dump();
    EXPECT_NE(versao_na_pagina("quarvelo").find("1.0.0"), std::string::npos);

    const fs::path pasta = efeitos() / "Quarvelo";
    EXPECT_EQ(ler_arquivo(pasta / "versao.txt"), "1.0.0");
    // One effect installs two plugins, and the executable inside a bundle carries the bundle's
    // stem: QuarveloCorte.plugin/Contents/MacOS/QuarveloCorte.
    for (const std::string stem : {"QuarveloCorte", "QuarveloGiro"}) {
        const fs::path executavel = pasta / (stem + ".plugin") / "Contents/MacOS" / stem;
        EXPECT_TRUE(fs::is_regular_file(executavel)) << executavel;
        EXPECT_EQ(permissoes(executavel), static_cast<fs::perms>(0755)) << executavel;
        // No ".novo" sibling may remain beside the finished bundle.
        EXPECT_FALSE(fs::exists(pasta / (stem + ".plugin.novo")));
    }
    // Nothing under the machine's own root.
    if (!efeitos_da_maquina_antes_) {
        EXPECT_FALSE(fs::exists("/" / kEfeitos));
    }
}

TEST_F(Demonstracao, MigraCopiaDeOutraPastaEGuardaAAntiga) {
    EXPECT_NE(versao_na_pagina("paleta").find("3.0.0"), std::string::npos);
    // The new copy sits under the bundle's id, while the old one, found under another folder name,
    // moves out of the extensions folder with its version 2.4.0 intact.
    EXPECT_EQ(versao_do_manifesto(cep() / "com.vantorell.paleta"), "3.0.0");
    EXPECT_FALSE(fs::exists(cep() / "Paleta antiga"));
    EXPECT_EQ(versao_do_manifesto(app() / "externas/Paleta antiga"), "2.4.0");
}

TEST_F(Demonstracao, DesinstalaExtensaoEEfeito) {
    EXPECT_FALSE(fs::exists(cep() / "com.vantorell.ritmo"));
    // The removed copy is kept with the version that was installed, 1.0.0, while the page offers
    // the newer 1.2.0.
    EXPECT_EQ(versao_do_manifesto(app() / "anterior/com.vantorell.ritmo"), "1.0.0");
    // The card offers the item again.
    EXPECT_NE(versao_na_pagina("desinstalar:ritmo").find("1.2.0"), std::string::npos);

    EXPECT_FALSE(fs::exists(efeitos() / "Brilho"));
    // Installed by an earlier step of the same run, so removing one effect must leave its
    // neighbour in place.
    EXPECT_TRUE(fs::exists(efeitos() / "Quarvelo"));
}

TEST_F(Demonstracao, VoltaAVersaoAnteriorPeloAviso) {
    // Page and disk are checked separately: the card must show the restored version and the
    // manifest must carry it.
    EXPECT_NE(versao_na_pagina("voltar:narrador").find("0.9.0"), std::string::npos);
    EXPECT_EQ(versao_do_manifesto(cep() / "com.vantorell.narrador"), "0.9.0");
}

TEST_F(Demonstracao, NaoDeixaDownloadsPelaMetade) {
    std::vector<std::string> sobras;
    for (const fs::path& pasta : {app() / "downloads", app() / "staging"}) {
        // The iterator below throws on a missing folder. A folder that is absent counts as having
        // no leftovers.
        if (fs::is_directory(pasta)) {
            for (const auto& e : fs::directory_iterator(pasta)) {
                sobras.push_back(e.path().string());
            }
        }
    }
    EXPECT_TRUE(sobras.empty()) << testing::PrintToString(sobras);
}

// A window closed takes the fake site's files (its CA) with it: nothing of the run stays in
// the temporary folder.
TEST_F(Demonstracao, NaoDeixaNadaNaPastaTemporaria) {
    // Repeated here because a demo that failed to start would also leave nothing behind, and the
    // empty list would then prove nothing.
    EXPECT_EQ(status_, 0);
    EXPECT_TRUE(sobras_temporarias_.empty()) << testing::PrintToString(sobras_temporarias_);
}

} // namespace
} // namespace vantorell::teste
