/*
 * Writes ZIP packages entry by entry, good or deliberately damaged, and runs them through opening,
 * checking and extraction. The fixture keeps the package and the staging folder under one
 * temporary folder, so a test can list whatever was written anywhere else. One helper stops after
 * the check, while the other goes on to extract, and both hand back the first error as text. Two
 * tables pair damaged entry lists with the result they must give, and smaller tests cover paths
 * that cannot be opened, a staging folder that already exists, and two path and message helpers.
 */
#include "apoio/home_temporario.hpp"
#include "apoio/zip_escritor.hpp"
#include "local/pacote_zxp.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::EntradaZipTeste;
using teste::zip_arquivo;
using teste::zip_link;
using teste::zip_pasta;

constexpr const char* bundle = "com.vantorell.painel";
constexpr const char* versao = "1.2.3";

// Both values go into the XML unescaped, so a quote or an ampersand in either would break the
// manifest.
std::string manifesto(std::string_view b, std::string_view v) {
    return "<?xml version=\"1.0\"?>\n<ExtensionManifest ExtensionBundleId=\"" + std::string(b) +
           "\" ExtensionBundleVersion=\"" + std::string(v) + "\" Version=\"7.0\"/>\n";
}

EntradaZipTeste assinatura(std::string nome = "META-INF/signatures.xml") {
    return zip_arquivo(std::move(nome), "<signatures/>");
}

// Only the entry name varies. The content matches the expected bundle and version, so a case that
// changes the spelling of the path tests nothing else.
EntradaZipTeste manifesto_bom(std::string nome = "CSXS/manifest.xml") {
    return zip_arquivo(std::move(nome), manifesto(bundle, versao));
}

// The entry is taken by value, so the change lands on a copy and each case starts from a
// well-formed entry.
template <typename F> EntradaZipTeste forjada(EntradaZipTeste e, F&& mudar) {
    mudar(e);
    return e;
}

// Bytes that do not compress, so only the size cap can refuse them.
std::string ruido(std::size_t n) {
    std::string s(n, '\0');
    // The fixed seed gives the same bytes on every run. It must not be zero: xorshift started at
    // zero stays there, and the text would be one repeated letter.
    std::uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The remainder is 0 to 25, so the bytes are the letters a to z. That is valid UTF-8,
        // which rules out the encoding as the cause of a refusal.
        c = static_cast<char>('a' + x % 26);
    }
    return s;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string ler(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class PacoteZxpTeste : public ::testing::Test {
protected:
    fs::path pacote() const {
        return pasta_.caminho() / "downloads" / "com.vantorell.painel-1.2.3.zxp";
    }
    fs::path staging() const { return pasta_.caminho() / "staging" / bundle; }

    // Stops before extraction and never touches the staging folder, so a table of cases can call
    // it repeatedly without cleaning up.
    std::expected<void, std::string> conferir(const std::vector<EntradaZipTeste>& entradas) {
        teste::gravar_zip(pacote(), entradas);
        auto zip = abrir_pacote(pacote());
        if (!zip) {
            return std::unexpected(zip.error());
        }
        return conferir_pacote_zxp(*zip, bundle, versao);
    }

    std::expected<void, std::string> extrair(const std::vector<EntradaZipTeste>& entradas) {
        teste::gravar_zip(pacote(), entradas);
        auto zip = abrir_pacote(pacote());
        if (!zip) {
            return std::unexpected(zip.error());
        }
        // The check comes first and its error is returned unchanged. A test that sees the prefix
        // "extrair pacote: " therefore knows that the package passed the check and failed while
        // being written.
        if (auto r = conferir_pacote_zxp(*zip, bundle, versao); !r) {
            return r;
        }
        return extrair_pacote(*zip, staging());
    }

    // Everything in the test folder besides the package, the staging folder and its contents.
    std::vector<std::string> fora_do_staging() const {
        std::vector<std::string> fora;
        for (auto it = fs::recursive_directory_iterator(pasta_.caminho());
             it != fs::recursive_directory_iterator(); ++it) {
            const auto p = it->path();
            // The parent of the staging folder is skipped as an entry but still walked. A file
            // planted beside the bundle folder, such as staging/x, is reported.
            if (p == pacote() || p == pacote().parent_path() || p == staging().parent_path()) {
                continue;
            }
            if (p == staging()) {
                // Keeps the iterator out of the bundle folder, where extraction is allowed to
                // write. Its siblings are still visited.
                it.disable_recursion_pending();
                continue;
            }
            fora.push_back(fs::relative(p, pasta_.caminho()).string());
        }
        return fora;
    }

    // GoogleTest builds a new fixture for each test, so no test sees the package or staging folder
    // of another.
    teste::PastaTemporaria pasta_;
};

TEST_F(PacoteZxpTeste, PacoteBomEhConferidoEExtraidoComPermissoesELinks) {
    auto r = extrair({
        zip_pasta("CSXS/"),
        manifesto_bom(),
        assinatura(),
        zip_arquivo("bin/auxiliar", "#!/bin/sh\n", 0755),
        zip_link("bin/atalho", "auxiliar"),
        zip_arquivo("index.html", "<html/>"),
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(ler(staging() / "CSXS/manifest.xml"), manifesto(bundle, versao));
    EXPECT_EQ(ler(staging() / "index.html"), "<html/>");
    // Reads the link's own text, so the target must come out as stored, still relative, and not
    // resolved to a full path.
    EXPECT_EQ(fs::read_symlink(staging() / "bin/atalho"), "auxiliar");
    struct stat st {};
    ASSERT_EQ(::stat((staging() / "bin/auxiliar").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the 0755 given to the
    // entry.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(fora_do_staging().empty());
    EXPECT_TRUE(fs::exists(pacote())) << "the package stays in place";
}

// Several rows carry two faults to pin down which one is reported. With "../x" before an encrypted
// entry the unsafe name wins; with the two swapped the answer is "pacote corrompido", even though
// that package also lacks a signature. Entries are thus judged in package order, and before the
// signature and manifest are looked for.
TEST_F(PacoteZxpTeste, ConferenciaNaOrdemDosPassos) {
    // Bit 0 of the ZIP flags marks an entry as encrypted.
    auto cifrada = forjada(zip_arquivo("z.bin", "x"), [](auto& e) { e.flags = 1; });
    // A wrong CRC on the manifest shows up when the check reads it, hence the unreadable manifest
    // error. On another entry it surfaces only at extraction, as the hostile extraction test
    // shows.
    auto crc_errado = forjada(manifesto_bom(), [](auto& e) { e.crc = 99; });
    // 64 shifted left by 20 is 67,108,864, that is 64 MiB, on an entry with no content of its own.
    auto bomba = forjada(zip_arquivo("bomba", ""), [](auto& e) { e.zeros_a_mais = 64ull << 20; });
    struct Caso {
        const char* descricao;
        std::vector<EntradaZipTeste> entradas;
        std::string esperado; // empty: passes
    };
    const std::string sem_assinatura = "pacote sem assinatura (META-INF/signatures.xml)";
    const std::string ilegivel = "manifesto do pacote ilegível";
    // The signature name must match in exact case, while the manifest is found in any case, and a
    // backslash counts as a separator for both. Because case is ignored, CSXS/Manifest.xml after
    // CSXS/manifest.xml is a repeat and is refused. The bundle is compared before the version and
    // both exactly: 1.2.30 does not pass for 1.2.3, and a missing version appears as an empty
    // string in the message. The oversized manifest gets 1,048,577 extra bytes, one more than 1
    // MiB.
    const Caso casos[] = {
        {"sem entradas", {}, sem_assinatura},
        {"sem assinatura nem manifesto", {zip_arquivo("a", "b")}, sem_assinatura},
        {"assinatura em minúsculas",
         {manifesto_bom(), assinatura("meta-inf/signatures.xml")},
         sem_assinatura},
        {"assinatura como pasta",
         {manifesto_bom(), zip_pasta("META-INF/signatures.xml/")},
         sem_assinatura},
        {"sem manifesto", {assinatura()}, "pacote sem CSXS/manifest.xml"},
        {"separador \\",
         {assinatura("META-INF\\signatures.xml"), manifesto_bom("CSXS\\manifest.xml")},
         ""},
        {"manifesto em outra caixa", {assinatura(), manifesto_bom("csxs/MANIFEST.XML")}, ""},
        {"outro bundle",
         {assinatura(), zip_arquivo("CSXS/manifest.xml", manifesto("com.vantorell.outro", versao))},
         "o pacote é de com.vantorell.outro, esperado com.vantorell.painel"},
        {"bundle em outra caixa",
         {assinatura(),
          zip_arquivo("CSXS/manifest.xml", manifesto("com.vantorell.Painel", versao))},
         "o pacote é de com.vantorell.Painel, esperado com.vantorell.painel"},
        {"bundle e versão errados",
         {assinatura(), zip_arquivo("CSXS/manifest.xml", manifesto("com.vantorell.x", "9"))},
         "o pacote é de com.vantorell.x, esperado com.vantorell.painel"},
        {"outra versão",
         {assinatura(), zip_arquivo("CSXS/manifest.xml", manifesto(bundle, "1.2.30"))},
         "o pacote é da versão 1.2.30, esperada 1.2.3"},
        {"sem versão",
         {assinatura(),
          zip_arquivo("CSXS/manifest.xml",
                      "<ExtensionManifest ExtensionBundleId=\"com.vantorell.painel\"/>")},
         "o pacote é da versão , esperada 1.2.3"},
        {"sobe com ..",
         {zip_arquivo("../x", "x"), cifrada, assinatura(), manifesto_bom()},
         "nome de arquivo inseguro no pacote: ../x"},
        {"sobe com ..\\",
         {assinatura(), zip_arquivo("..\\..\\x", "x"), manifesto_bom()},
         "nome de arquivo inseguro no pacote: ..\\..\\x"},
        {"absoluto",
         {zip_arquivo("/etc/x", "x"), assinatura(), manifesto_bom()},
         "nome de arquivo inseguro no pacote: /etc/x"},
        {".. que volta abaixo do topo",
         {zip_arquivo("a/../b", "x"), assinatura(), manifesto_bom()},
         "nome de arquivo inseguro no pacote: a/../b"},
        {"manifesto repetido",
         {assinatura(), manifesto_bom(), manifesto_bom("CSXS/Manifest.xml")},
         "nome de arquivo inseguro no pacote: CSXS/Manifest.xml"},
        {"cifrada no fim", {assinatura(), manifesto_bom(), cifrada}, "pacote corrompido"},
        {"cifrada antes de um nome inseguro",
         {cifrada, zip_arquivo("../x", "x")},
         "pacote corrompido"},
        {"método desconhecido",
         {assinatura(), manifesto_bom(),
          forjada(zip_arquivo("a", "x"), [](auto& e) { e.metodo = 14; })},
         "pacote corrompido"},
        {"cabeçalho local quebrado",
         {assinatura(),
          forjada(manifesto_bom(), [](auto& e) { e.cabecalho_local_quebrado = true; })},
         "pacote corrompido"},
        {"bomba", {assinatura(), manifesto_bom(), bomba}, "pacote corrompido"},
        {"manifesto com CRC errado", {assinatura(), crc_errado}, ilegivel},
        {"manifesto não UTF-8",
         {assinatura(), zip_arquivo("CSXS/manifest.xml", "\xc3\x28")},
         ilegivel},
        {"manifesto enorme",
         {assinatura(),
          forjada(manifesto_bom(), [](auto& e) { e.conteudo += ruido((1 << 20) + 1); })},
         ilegivel},
        {"manifesto como link",
         {assinatura(), zip_link("CSXS/manifest.xml", "../outro.xml")},
         ilegivel},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.descricao);
        auto r = conferir(caso.entradas);
        if (caso.esperado.empty()) {
            EXPECT_TRUE(r) << r.error();
        } else {
            // Reading error() from a result that holds a value is undefined behaviour, so a row
            // that passes by mistake ends the test here and later rows do not run.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), caso.esperado);
        }
    }
}

TEST_F(PacoteZxpTeste, PacoteQueNaoAbreOuNaoEhZip) {
    // The result is not looked at. The call is here to leave a downloads folder behind, which
    // create_symlink and mkfifo need further down.
    auto r = conferir({});
    fs::remove(pacote());
    auto zip = abrir_pacote(pacote());
    ASSERT_FALSE(zip);
    EXPECT_TRUE(zip.error().starts_with("abrir pacote: No such file or directory")) << zip.error();

    teste::escrever_arquivo(pasta_.caminho() / "alvo.zxp", "x");
    // The target exists but is no ZIP. Had the link been followed, the error would be the invalid
    // package one; the "abrir pacote: " prefix shows that opening itself was refused.
    fs::create_symlink(pasta_.caminho() / "alvo.zxp", pacote());
    zip = abrir_pacote(pacote());
    ASSERT_FALSE(zip);
    EXPECT_TRUE(zip.error().starts_with("abrir pacote: ")) << zip.error();
    fs::remove(pacote());

    // An ordinary blocking open of a FIFO for reading waits until a writer appears, and here none
    // ever does.
    ASSERT_EQ(::mkfifo(pacote().c_str(), 0600), 0);
    zip = abrir_pacote(pacote());
    ASSERT_FALSE(zip) << "a FIFO must not hang the check";
    EXPECT_EQ(zip.error(), "o pacote não é um ZXP válido");
    fs::remove(pacote());

    // A ZIP keeps its central directory at the end, so the first 40 bytes of a good package begin
    // correctly but have no index.
    auto inteiro = teste::montar_zip({assinatura(), manifesto_bom()});
    for (const auto& bytes : {std::string("not a zip"), std::string(), inteiro.substr(0, 40)}) {
        teste::escrever_arquivo(pacote(), bytes);
        zip = abrir_pacote(pacote());
        ASSERT_FALSE(zip);
        EXPECT_EQ(zip.error(), "o pacote não é um ZXP válido");
    }
}

TEST_F(PacoteZxpTeste, ExtracaoRecusaStagingExistenteSemEscrever) {
    fs::create_directories(staging());
    // The marker shows afterwards that the earlier content was neither removed nor replaced.
    teste::escrever_arquivo(staging() / "antigo", "antigo");
    auto r = extrair({assinatura(), manifesto_bom()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "pasta de staging ja existe");
    EXPECT_EQ(fs::directory_iterator(staging())->path().filename(), "antigo");
    fs::remove_all(staging());

    // A link in the staging folder's place, dangling or not, is never followed.
    const auto alvo = pasta_.caminho() / "alvo";
    // The target is never created, so its absence at the end proves that nothing was made through
    // the link. The removal above took only the bundle folder, and the parent is still there to
    // hold the link.
    fs::create_directory_symlink(alvo, staging());
    r = extrair({assinatura(), manifesto_bom()});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("extrair pacote: ")) << r.error();
    EXPECT_FALSE(fs::exists(alvo));
}

TEST_F(PacoteZxpTeste, ExtracaoHostilFalhaSemEscreverForaDoStaging) {
    struct Caso {
        const char* descricao;
        std::vector<EntradaZipTeste> entradas;
    };
    // From inside the bundle folder "../.." leads to the test folder, so a followed link would put
    // "plantado" there and the listing would show it. A link that stays inside is refused too once
    // an entry is written through it. The size case declares 4000 bytes for 4001 of data.
    const Caso casos[] = {
        {"link para fora e escrita por ele",
         {assinatura(), manifesto_bom(), zip_link("l", "../.."), zip_arquivo("l/plantado", "x")}},
        {"link absoluto", {assinatura(), manifesto_bom(), zip_link("l", "/tmp")}},
        {"link de dentro e escrita por ele",
         {assinatura(), manifesto_bom(), zip_link("l", "CSXS"), zip_arquivo("l/x", "x")}},
        {"tamanho menor que os dados",
         {assinatura(), manifesto_bom(),
          forjada(zip_arquivo("a", std::string(4000, 'a') + "b"),
                  [](auto& e) { e.tamanho = 4000; })}},
        {"CRC errado",
         {assinatura(), manifesto_bom(),
          forjada(zip_arquivo("a", "abc"), [](auto& e) { e.crc = 5; })}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.descricao);
        // A leftover staging folder would be refused with another message, without the prefix
        // expected below, and the row would no longer test its own fault.
        fs::remove_all(staging());
        auto r = extrair(caso.entradas);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("extrair pacote: ")) << r.error();
        EXPECT_EQ(fora_do_staging(), std::vector<std::string>{});
    }
}

TEST(CaminhoExiste, SegueLinksELimpezaDoStaging) {
    teste::PastaTemporaria pasta;
    const auto p = pasta.caminho();
    EXPECT_TRUE(caminho_existe(p));
    EXPECT_FALSE(caminho_existe(p / "nada"));
    // The link itself is present but its target is not, which counts as not existing.
    fs::create_symlink(p / "nada", p / "pendente");
    EXPECT_FALSE(caminho_existe(p / "pendente"));
    fs::create_symlink(p, p / "laco");
    EXPECT_TRUE(caminho_existe(p / "laco"));

    // A value that carries no error gives no message, so a caller can tell a clean removal from a
    // failed one.
    EXPECT_EQ(mensagem_limpar_staging({}), std::nullopt);
    EXPECT_EQ(mensagem_limpar_staging(std::make_error_code(std::errc::permission_denied)),
              "limpar staging: Permission denied (os error 13)");
}

} // namespace
} // namespace vantorell
