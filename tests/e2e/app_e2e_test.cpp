#include "api/relogio.hpp"
#include "apoio/executar_com_home.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/pid_proprio.hpp"
#include "apoio/processo_substituto.hpp"
#include "apoio/site_falso.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "apoio/zip_escritor.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>
#include <sstream>
#include <unistd.h>

namespace vantorell::teste {
namespace {

namespace fs = std::filesystem;

// What one run leaves to check. The lines keep the order in which they were written, and the tests
// index them by position.
struct Execucao {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::vector<std::string> linhas;
};

// The folder that stands for "/" in a run: the all-users folders hang from it, never from
// the machine's own.
fs::path raiz_de(const fs::path& home) {
    const fs::path raiz = home / "raiz";
    fs::create_directories(raiz);
    return raiz;
}

// Runs the application against the fake site; its status and the script's lines.
Execucao executar_app(const SiteFalso& site, const fs::path& home, const std::string& modo) {
    const fs::path resultados = home / "resultados.txt";
    Execucao execucao;
    execucao.status = executar_com_home({PROGRAMA_APP_E2E, site.endereco(),
                                         site.arquivo_ca().string(), site.conectar("site.test"),
                                         resultados.string(), modo, raiz_de(home).string()},
                                        home);
    std::istringstream texto(ler_arquivo(resultados).value_or(""));
    for (std::string linha; std::getline(texto, linha);) {
        execucao.linhas.push_back(linha);
    }
    return execucao;
}

// With exceptions turned off the parser returns a discarded value for bad input, so a malformed
// line is reported with its text instead of ending the test with an exception.
nlohmann::json json_de(const std::string& texto) {
    auto valor = nlohmann::json::parse(texto, nullptr, false);
    EXPECT_FALSE(valor.is_discarded()) << texto;
    return valor;
}

// Each test runs the real product, whose hosts guard lists the real processes: the test runs
// in a PID namespace of its own (EXIGIR_PID_PROPRIO), so a host-named program elsewhere on the
// machine is never seen, and the all-users folders hang from the run's own root.
class AppE2e : public ::testing::Test {
protected:
    AppE2e() {
        // Nobody signed in: the session is not saved, so no secret store is asked.
        site_.rota("GET", "/api/account/overview", RespostaFalsa::json("{}", 401));
    }

    // The lines every run starts with: the page's calls reached the real dispatcher.
    void conferir_chamadas(const std::vector<std::string>& linhas) {
        // A fatal assertion leaves only this helper and the calling test goes on. The queue tests
        // read the next line with at(), which throws on a short list instead of reading past its
        // end.
        ASSERT_GE(linhas.size(), 8u);
        const nlohmann::json idioma = json_de(linhas[0]);
        // The language is taken from the machine running the test, so any of the three supported
        // codes is accepted.
        EXPECT_TRUE(idioma["ok"] == "pt" || idioma["ok"] == "en" || idioma["ok"] == "jp")
            << linhas[0];
        EXPECT_EQ(json_de(linhas[2]),
                  json_de(R"({"ok":{"versaoApp":"0.1.5","site":")" + site_.endereco() +
                          R"(","email":null,"offline":false}})"));
        EXPECT_EQ(json_de(linhas[3]), json_de(R"({"ok":[]})"));
        EXPECT_EQ(json_de(linhas[4]), json_de(R"({"ok":null})"));
        // An unknown name is refused by the shell with a plain text.
        EXPECT_TRUE(json_de(linhas[5])["erro"].is_string()) << linhas[5];
        // Nobody signed in: the page shows the sign-in screen with the version.
        EXPECT_EQ(linhas[6], R"("login: Vantorell App 0.1.5")");
    }

    HomeTemporario home_;
    SiteFalso site_;
};

TEST_F(AppE2e, FilaVaziaFechaESaiComZero) {
    EXIGIR_PID_PROPRIO();
    const Execucao e = executar_app(site_, home_.caminho(), "vazia");
    EXPECT_EQ(e.status, 0);
    conferir_chamadas(e.linhas);
    EXPECT_EQ(e.linhas.at(7), "fechar");
    EXPECT_EQ(json_de(e.linhas.at(1)), json_de(R"({"ok":{"fila":[],"hostsAbertos":[]}})"));
    EXPECT_EQ(std::vector<std::string>(e.linhas.begin() + 8, e.linhas.end()),
              std::vector<std::string>{"fechou"});
    // The page's start reached the site; the presence file names the running program.
    EXPECT_FALSE(site_.pedidos("GET", "/api/account/overview").empty());
    const auto presenca =
        ler_arquivo(home_.caminho() / "Library/Caches/Vantorell/App/presenca.json");
    ASSERT_TRUE(presenca);
    EXPECT_EQ(*presenca, R"({"protocol":1,"exe":)" + nlohmann::json(PROGRAMA_APP_E2E).dump() +
                             R"(,"versao":"0.1.5"})");
}

TEST_F(AppE2e, FilaComSlugMinimizaEDepoisFecha) {
    EXIGIR_PID_PROPRIO();
    escrever_arquivo(home_.caminho() / "Library/Caches/Vantorell/App/fila.json", R"(["painel-a"])");
    const Execucao e = executar_app(site_, home_.caminho(), "fila");
    EXPECT_EQ(e.status, 0);
    conferir_chamadas(e.linhas);
    EXPECT_EQ(e.linhas.at(7), "fechar");
    EXPECT_EQ(json_de(e.linhas.at(1)),
              json_de(R"({"ok":{"fila":["painel-a"],"hostsAbertos":[]}})"));
    ASSERT_EQ(e.linhas.size(), 13u);
    EXPECT_EQ(e.linhas[8], "minimizar");
    EXPECT_EQ(e.linhas[9], "segurou");
    // The page got "fila-segura" with a null payload while the application kept running.
    EXPECT_EQ(json_de(e.linhas[10]), json_de("[null]"));
    EXPECT_EQ(e.linhas[11], "fechar");
    EXPECT_EQ(e.linhas[12], "fechou");
}

TEST_F(AppE2e, EntrarPelaPaginaAbreOSiteEMostraATelaPrincipal) {
    EXIGIR_PID_PROPRIO();
    rotas_de_login(
        site_,
        {inicio_de_login("pedido-1", "segredo-1", "WX7K-2P9Q", "/app/autorizar?c=abc", 600, 1)},
        {consulta_pendente(), consulta_aprovada("ana@exemplo.test")});
    // Signed in once the poll's cookie comes back.
    site_.rota("GET", "/api/account/overview", [](const PedidoRecebido& p) {
        return p.cookie("sessao") == std::optional<std::string>("aprovada")
                   ? RespostaFalsa::json(R"({"email":"ana@exemplo.test"})")
                   : RespostaFalsa::json("{}", 401);
    });
    const Execucao e = executar_app(site_, home_.caminho(), "login");
    EXPECT_EQ(e.status, 0);
    conferir_chamadas(e.linhas);
    ASSERT_EQ(e.linhas.size(), 11u);
    // The page opened the confirmation address on the site, polled, and entered the app.
    EXPECT_TRUE(e.linhas[7].starts_with("navegador " + site_.endereco() + "/")) << e.linhas[7];
    EXPECT_EQ(e.linhas[8], R"("app: ana@exemplo.test")");
    EXPECT_EQ(e.linhas[9], "fechar");
    EXPECT_EQ(e.linhas[10], "fechou");
    EXPECT_EQ(site_.pedidos("POST", "/api/app/auth/poll").size(), 2u);
}

TEST(Produto, ModoAjudanteRecusaSemTelaNemArquivos) {
    // No helper mode is built in yet: each refuses as a bad request (10), before any shell,
    // run time or network, so it needs no display and leaves HOME untouched.
    for (const std::string modo :
         {"--efeito-instalar", "--efeito-remover", "--extensao-retirar-comum"}) {
        HomeTemporario home;
        EXPECT_EQ(executar_com_home({PROGRAMA_PRODUTO, modo, "x"}, home.caminho(), false), 10)
            << modo;
        EXPECT_TRUE(fs::is_empty(home.caminho())) << modo;
    }
}

TEST(Produto, SemTelaParaNaCascaSemDeixarArquivos) {
    // The application itself starts, finds no display, and stops with the shell's failure
    // before the setup hook: no presence file, no session marker (the toolkit may make its
    // own cache folder).
    HomeTemporario home;
    EXPECT_EQ(executar_com_home({PROGRAMA_PRODUTO}, home.caminho(), false), 1);
    EXPECT_FALSE(fs::exists(home.caminho() / "Library"));
}

} // namespace
} // namespace vantorell::teste

namespace vantorell::teste {
namespace {

// Lowercase hex, two digits for each byte with the high half first: 0xA7 becomes "a7". The 32
// bytes give 64 characters. The loop variable is unsigned because a negative char shifted right
// would give a negative index.
std::string sha256_hex(std::string_view dados) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), d);
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : d) {
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 0xf]);
    }
    return s;
}

// The bundle id is fixed, so a package built with this manifest and a copy already on disk count
// as the same extension in two versions. The version is inserted without escaping and must hold no
// XML special characters.
std::string manifesto(const std::string& versao) {
    return R"(<ExtensionManifest ExtensionBundleId="com.vantorell.painel" ExtensionBundleVersion=")" +
           versao + R"("/>)";
}

// The site must answer to two names, because the package is requested on the first and redirected
// to the second.
OpcoesSiteFalso com_host_de_download() {
    OpcoesSiteFalso o;
    o.nomes = {"site.test", "downloads.vantorell.example"};
    return o;
}

TEST(AppE2eInstalar, InstalaPelaPonteComACopiaAnteriorNaVaga) {
    EXIGIR_PID_PROPRIO();
    HomeTemporario home;
    SiteFalso site(com_host_de_download());
    site.rota("GET", "/api/account/overview", RespostaFalsa::json("{}", 401));
    site.rota("GET", "/api/app/catalogo",
              RespostaFalsa::json(R"({"extensoes":[{"slug":"painel","nome":"Painel",)"
                                  R"("bundle":"com.vantorell.painel","plataformas":["mac"]}],)"
                                  R"("efeitos":[]})"));
    const std::string pacote = montar_zip({
        zip_arquivo("CSXS/manifest.xml", manifesto("2.0.0")),
        zip_arquivo("META-INF/signatures.xml", "<signatures/>"),
        zip_arquivo("index.html", "nova"),
        zip_arquivo("bin/ajudante", "#!/bin/sh\n", 0755),
    });
    auto claims = claims_de_teste("painel", "2.0.0", agora_em_ms() - 1000);
    claims["sha256"] = sha256_hex(pacote);
    claims["sizeBytes"] = pacote.size();
    rota_versao_estavel(site, versao_assinada(claims, "2.0.0"));
    site.rota("GET", "/api/download/painel",
              RespostaFalsa::redirecionar("https://downloads.vantorell.example/p/painel.zxp"));
    RespostaFalsa corpo;
    corpo.corpo = pacote;
    corpo.tipo = "application/zip";
    site.rota("GET", "/p/painel.zxp", corpo);

    const fs::path cep = home.caminho() / "Library/Application Support/Adobe/CEP/extensions";
    escrever_arquivo(cep / "com.vantorell.painel/CSXS/manifest.xml", manifesto("1.0.0"));
    escrever_arquivo(cep / "com.vantorell.painel/index.html", "velha");
    const fs::path chave = home.caminho() / "chave.pem";
    escrever_arquivo(chave, configuracao_com_chave(site).chave_publica_manifesto);

    const fs::path resultados = home.caminho() / "resultados.txt";
    const int status = executar_com_home(
        {PROGRAMA_APP_E2E, site.endereco(), site.arquivo_ca().string(), site.conectar("site.test"),
         resultados.string(), "instalar", raiz_de(home.caminho()).string(), chave.string(),
         site.conectar("downloads.vantorell.example")},
        home.caminho());
    EXPECT_EQ(status, 0);
    std::istringstream texto(ler_arquivo(resultados).value_or(""));
    std::vector<std::string> linhas;
    for (std::string linha; std::getline(texto, linha);) {
        linhas.push_back(linha);
    }
    ASSERT_GE(linhas.size(), 3u) << ler_arquivo(resultados).value_or("");
    EXPECT_EQ(json_de(linhas[0]), json_de(R"({"ok":"2.0.0"})"));
    const nlohmann::json fases = json_de(linhas[1]);
    ASSERT_TRUE(fases.is_array()) << linhas[1];
    std::vector<std::string> nomes;
    for (const auto& payload : fases) {
        const nlohmann::json f = json_de(payload.get<std::string>());
        if (nomes.empty() || nomes.back() != f["fase"]) {
            nomes.push_back(f["fase"]);
        }
        EXPECT_EQ(f["slug"], "painel");
    }
    EXPECT_EQ(nomes, (std::vector<std::string>{"conferindo", "baixando", "instalando", "pronto"}));
    // Keys in their declared order, as the page received them.
    EXPECT_EQ(fases.front().get<std::string>(),
              R"({"slug":"painel","fase":"conferindo","recebidos":0,"total":null})");
    EXPECT_EQ(linhas[2], "fechar");

    EXPECT_EQ(ler_arquivo(cep / "com.vantorell.painel/index.html"), "nova");
    EXPECT_EQ(ler_arquivo(home.caminho() /
                          "Library/Caches/Vantorell/App/anterior/com.vantorell.painel/index.html"),
              "velha");
    EXPECT_EQ(::access((cep / "com.vantorell.painel/bin/ajudante").c_str(), X_OK), 0);
    EXPECT_FALSE(
        fs::exists(home.caminho() / "Library/Caches/Vantorell/App/staging/com.vantorell.painel"));
}

// listar through the page's bridge: the real folders under HOME, the signed lookup, and a
// stand-in Premiere that the real process listing must name.
TEST(AppE2eListar, ListaPelaPonteComHostAberto) {
    EXIGIR_PID_PROPRIO();
    HomeTemporario home;
    SiteFalso site(com_host_de_download());
    site.rota("GET", "/api/account/overview", RespostaFalsa::json("{}", 401));
    site.rota("GET", "/api/app/catalogo",
              RespostaFalsa::json(R"({"extensoes":[{"slug":"painel","nome":"Painel",)"
                                  R"("bundle":"com.vantorell.painel","plataformas":["mac"]}],)"
                                  R"("efeitos":[]})"));
    rota_versao_estavel(site,
                        versao_assinada(claims_de_teste("painel", "2.0.0", agora_em_ms() - 1000)));
    const fs::path cep = home.caminho() / "Library/Application Support/Adobe/CEP/extensions";
    escrever_arquivo(cep / "com.vantorell.painel/CSXS/manifest.xml", manifesto("1.0.0"));
    const fs::path chave = home.caminho() / "chave.pem";
    escrever_arquivo(chave, configuracao_com_chave(site).chave_publica_manifesto);
    const ProcessoSubstituto premiere(home.caminho() / "Applications/Adobe Premiere Pro 2025" /
                                      "Adobe Premiere Pro 2025.app/Contents/MacOS" /
                                      "Adobe Premiere Pro 2025");

    const fs::path resultados = home.caminho() / "resultados.txt";
    const int status = executar_com_home(
        {PROGRAMA_APP_E2E, site.endereco(), site.arquivo_ca().string(), site.conectar("site.test"),
         resultados.string(), "listar", raiz_de(home.caminho()).string(), chave.string(),
         site.conectar("downloads.vantorell.example")},
        home.caminho());
    EXPECT_EQ(status, 0);
    std::istringstream texto(ler_arquivo(resultados).value_or(""));
    std::vector<std::string> linhas;
    for (std::string linha; std::getline(texto, linha);) {
        linhas.push_back(linha);
    }
    ASSERT_GE(linhas.size(), 2u) << ler_arquivo(resultados).value_or("");
    const nlohmann::json lista = json_de(linhas[0])["ok"];
    ASSERT_TRUE(lista.is_object()) << linhas[0];
    EXPECT_EQ(lista["logado"], false);
    EXPECT_EQ(lista["offline"], false);
    EXPECT_EQ(lista["semCatalogo"], false);
    ASSERT_EQ(lista["itens"].size(), 1u) << linhas[0];
    const nlohmann::json& item = lista["itens"][0];
    EXPECT_EQ(item["slug"], "painel");
    EXPECT_EQ(item["instalada"]["versao"], "1.0.0");
    EXPECT_EQ(item["instalada"]["caminho"], (cep / "com.vantorell.painel").string());
    EXPECT_EQ(item["ultima"], "2.0.0");
    EXPECT_EQ(item["atualizacao"], true);
    EXPECT_EQ(item["aviso"], nullptr);
    const auto& hosts = lista["hostsAbertos"];
    EXPECT_NE(std::find(hosts.begin(), hosts.end(), "Adobe Premiere Pro 2025"), hosts.end())
        << hosts.dump();
    EXPECT_EQ(linhas[1], "fechar");
}

} // namespace
} // namespace vantorell::teste
