#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"
#include "cenario_instalacao.hpp"
#include "local/caminhos_pacote.hpp"
#include "local/download_pacote.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::Entrega;
using teste::RespostaFalsa;

using teste::ler;
using teste::sha256_hex;

std::string corpo_de(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 7919) >> 3);
    }
    return s;
}

RespostaFalsa resposta(std::string corpo, Entrega entrega = Entrega::normal) {
    RespostaFalsa r;
    r.corpo = std::move(corpo);
    r.tipo = "application/zip";
    r.entrega = entrega;
    return r;
}

teste::OpcoesSiteFalso opcoes_do_site() {
    teste::OpcoesSiteFalso o;
    o.nomes = {"downloads.vantorell.example", "outro.example"};
    return o;
}

HostsDeDownload hosts_de_teste() {
    return HostsDeDownload{.dominio_do_site = "vantorell.example",
                           .dominio_de_armazenamento = "armazenamento.example",
                           .host_de_codigo = "codigo.example",
                           .dominio_de_conteudo = "conteudo.example"};
}

TEST(EnderecoDeDownloadPermitido, RegrasDosQuatroHosts) {
    struct Caso {
        const char* endereco;
        bool permitido;
    };
    const Caso casos[] = {
        {"https://vantorell.example/p.zxp", true},
        {"https://downloads.vantorell.example/p.zxp", true},
        {"https://a.b.vantorell.example:8443/p?x=1", true},
        {"https://DOWNLOADS.Vantorell.EXAMPLE/p.zxp", true},
        {"https://user:senha@cdn.vantorell.example/p", true},
        {"https://balde.armazenamento.example/p.zxp", true},
        {"https://armazenamento.example/p.zxp", false},
        {"https://codigo.example/dono/repo/releases/p.zxp", true},
        {"https://www.codigo.example/p.zxp", false},
        {"https://objetos.conteudo.example/p.zxp", true},
        {"https://conteudo.example/p.zxp", false},
        {"http://downloads.vantorell.example/p.zxp", false},
        {"ftp://downloads.vantorell.example/p.zxp", false},
        {"HTTPS://downloads.vantorell.example/p.zxp", true},
        {"https://vantorell.example.mau.example/p", false},
        {"https://mauvantorell.example/p", false},
        {"https://vantorell.example@mau.example/p", false},
        {"https://mau.example#@vantorell.example/p", false},
        // libcurl reads "mau.example\\" as user information, and the request goes to its own
        // rendering of the address: the host connected to is the one checked.
        {"https://mau.example\\@vantorell.example/p", true},
        {"https:///p.zxp", false},
        {"/downloads/p.zxp", false},
        {"", false},
        {"não é endereço", false},
        {"https://127.0.0.1/p.zxp", false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(endereco_de_download_permitido(hosts_de_teste(), c.endereco), c.permitido)
            << c.endereco;
    }
    // An empty setting allows nothing, not every host ending in ".".
    HostsDeDownload vazios;
    EXPECT_FALSE(endereco_de_download_permitido(vazios, "https://x./p"));
    EXPECT_FALSE(endereco_de_download_permitido(vazios, "https://vantorell.example/p"));
}

class DownloadTeste : public ::testing::Test {
protected:
    DownloadTeste() : site_(opcoes_do_site()), configuracao_(site_.configuracao()) {
        configuracao_.hosts_de_download = hosts_de_teste();
    }

    fs::path pacote() const { return pasta_.caminho() / "downloads" / "com.vantorell.x-1.0.zxp"; }
    fs::path parte() const { return pasta_.caminho() / "downloads" / "com.vantorell.x-1.0.part"; }

    std::expected<std::string, std::string>
    baixar(const std::string& caminho, std::optional<std::uint64_t> assinado,
           std::uint64_t limite = limite_rigido_de_download) {
        eventos_.clear();
        return baixar_pacote(
            configuracao_,
            [&](std::uint64_t r, std::optional<std::uint64_t> t) { eventos_.emplace_back(r, t); },
            "https://downloads.vantorell.example" + caminho, pacote(), assinado, limite);
    }

    teste::SiteFalso site_;
    Configuracao configuracao_;
    teste::PastaTemporaria pasta_;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> eventos_;
};

TEST_F(DownloadTeste, BaixaComDigestNoCaminhoEventosESemCookies) {
    const std::string corpo = corpo_de(300000);
    site_.rota("GET", "/p.zxp", resposta(corpo));
    // Leftovers of an earlier attempt: an older package and a half transfer.
    teste::escrever_arquivo(pacote(), "velho");
    teste::escrever_arquivo(parte(), std::string(400000, 'r'));

    auto r = baixar("/p.zxp", corpo.size());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, sha256_hex(corpo));
    EXPECT_EQ(ler(pacote()), corpo);
    EXPECT_FALSE(fs::exists(parte()));

    ASSERT_FALSE(eventos_.empty());
    std::uint64_t anterior = 0;
    for (const auto& [recebidos, total] : eventos_) {
        EXPECT_GT(recebidos, anterior);
        anterior = recebidos;
        EXPECT_EQ(total, corpo.size()) << "the announced length";
    }
    EXPECT_EQ(eventos_.back().first, corpo.size());

    auto pedidos = site_.pedidos("GET", "/p.zxp");
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_FALSE(pedidos[0].cabecalho("Cookie"));
    EXPECT_EQ(pedidos[0].cabecalho("User-Agent"), "VantorellApp/" + configuracao_.versao_app);
}

TEST_F(DownloadTeste, SemTamanhoAnunciadoOTotalEhOAssinadoOuNenhum) {
    const std::string corpo = corpo_de(16384 * 2 + 100);
    site_.rota("GET", "/p.zxp", resposta(corpo, Entrega::em_pedacos));
    ASSERT_TRUE(baixar("/p.zxp", corpo.size() + 5));
    ASSERT_FALSE(eventos_.empty());
    EXPECT_EQ(eventos_.back().first, corpo.size());
    EXPECT_EQ(eventos_.back().second, corpo.size() + 5);

    auto r = baixar("/p.zxp", std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, sha256_hex(corpo));
    EXPECT_EQ(eventos_.back().second, std::nullopt);
}

TEST_F(DownloadTeste, CorteNoTamanhoAssinadoENoLimiteRigido) {
    const std::string corpo = corpo_de(1001);
    site_.rota("GET", "/1001", resposta(corpo));
    site_.rota("GET", "/1000", resposta(corpo.substr(0, 1000)));
    teste::escrever_arquivo(pacote(), "velho");

    EXPECT_TRUE(baixar("/1000", 1000));
    teste::escrever_arquivo(pacote(), "velho");
    auto r = baixar("/1001", 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "arquivo maior que o prometido pela versão assinada");
    EXPECT_FALSE(fs::exists(parte()));
    EXPECT_EQ(ler(pacote()), "velho") << "the older package is replaced only at the end";
    for (const auto& e : eventos_) {
        EXPECT_LE(e.first, 1000u) << "the chunk past the size is never reported";
    }

    // Without a signed size the hard cap still stops an endless body.
    r = baixar("/1001", std::nullopt, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "download interrompido: more than 1000 bytes");
    EXPECT_FALSE(fs::exists(parte()));
    EXPECT_TRUE(baixar("/1001", std::nullopt, 1001));
}

TEST_F(DownloadTeste, CadaFalhaComOTextoDoSeuPasso) {
    site_.rota("GET", "/para-http",
               RespostaFalsa::redirecionar("http://downloads.vantorell.example/p.zxp"));
    site_.rota("GET", "/truncado", resposta(corpo_de(50000), Entrega::corpo_truncado));
    site_.rota("GET", "/p.zxp", resposta("pacote"));

    auto r = baixar("/nao-existe", 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "o servidor de arquivos respondeu 404");
    EXPECT_FALSE(fs::exists(parte()));

    r = baixar("/para-http", 10);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("baixar: ")) << r.error();
    EXPECT_FALSE(fs::exists(parte()));
    EXPECT_EQ(site_.pedidos("GET", "/p.zxp").size(), 0u);

    r = baixar("/truncado", 50000);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("download interrompido: ")) << r.error();
    EXPECT_TRUE(fs::exists(parte())) << "a broken transfer stays for the next attempt";
    EXPECT_FALSE(fs::exists(pacote()));
    fs::remove(parte());

    fs::create_directories(parte());
    r = baixar("/p.zxp", 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "criar arquivo: Is a directory (os error 21)");
    fs::remove(parte());

    teste::escrever_arquivo(pacote() / "ocupado", "x");
    r = baixar("/p.zxp", 10);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("finalizar download: ")) << r.error();
    EXPECT_EQ(ler(parte()), "pacote");
}

// A server that trickles bytes, each well inside the read limit, is given up once the
// average speed has stayed under the floor for the length of that limit; nothing of the
// transfer stays. At this pace the whole body would take 15 s.
TEST_F(DownloadTeste, GotejamentoAbaixoDoPisoEDesistido) {
    configuracao_.limite_leitura_download = std::chrono::milliseconds(1000);
    ASSERT_EQ(configuracao_.velocidade_minima_download, 1024u);
    RespostaFalsa r = resposta(corpo_de(1500), Entrega::gota_a_gota);
    r.intervalo = std::chrono::milliseconds(10);
    site_.rota("GET", "/p.zxp", r);
    teste::escrever_arquivo(pacote(), "velho");

    auto baixado = baixar("/p.zxp", 1500);
    ASSERT_FALSE(baixado) << "the whole body came";
    EXPECT_TRUE(baixado.error().starts_with("download interrompido: ")) << baixado.error();
    EXPECT_NE(baixado.error().find("too slow"), std::string::npos) << baixado.error();
    EXPECT_FALSE(eventos_.empty()) << "bytes did come";
    EXPECT_FALSE(fs::exists(parte()));
    EXPECT_EQ(ler(pacote()), "velho");
}

// A link planted at the transfer file's name is never followed: the file it points to keeps
// its bytes, whether the answer has a body or is an empty success.
TEST_F(DownloadTeste, LinkNoLugarDoArquivoDeTransferenciaNaoESeguido) {
    site_.rota("GET", "/p.zxp", resposta("pacote"));
    site_.rota("GET", "/vazio", resposta(""));
    for (const char* caminho : {"/p.zxp", "/vazio"}) {
        const fs::path alvo = pasta_.caminho() / "alvo";
        teste::escrever_arquivo(alvo, "intacto");
        fs::create_directories(parte().parent_path());
        fs::create_symlink(alvo, parte());
        auto r = baixar(caminho, std::nullopt);
        ASSERT_FALSE(r) << caminho;
        EXPECT_TRUE(r.error().starts_with("criar arquivo: ")) << r.error();
        EXPECT_EQ(ler(alvo), "intacto") << caminho;
        EXPECT_TRUE(fs::is_symlink(parte())) << caminho;
        EXPECT_FALSE(fs::exists(pacote())) << caminho;
        fs::remove(parte());
    }
}

TEST_F(DownloadTeste, EnderecoForaDosHostsNaoTocaEmNada) {
    site_.rota("GET", "/p.zxp", resposta("pacote"));
    for (const char* endereco :
         {"https://outro.example/p.zxp", "http://downloads.vantorell.example/p.zxp", "",
          "https://downloads.vantorell.example.outro.example/p.zxp"}) {
        auto r = baixar_pacote(configuracao_, {}, endereco, pacote(), 6);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "endereço de download fora dos servidores da Vantorell");
    }
    EXPECT_FALSE(fs::exists(pacote().parent_path()));
    EXPECT_TRUE(site_.pedidos().empty());

    // The downloads folder cannot be made where a file stands.
    teste::escrever_arquivo(pacote().parent_path(), "arquivo");
    auto r = baixar("/p.zxp", 6);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("criar pasta de download: ")) << r.error();
}

TEST(CaminhosPacote, CaminhosDentroDaPastaDoApp) {
    auto c = caminhos_do_pacote("/app", "com.vantorell.painel", "1.2.3");
    EXPECT_EQ(c.pacote, "/app/downloads/com.vantorell.painel-1.2.3.zxp");
    EXPECT_EQ(c.staging, "/app/staging/com.vantorell.painel");
    EXPECT_EQ(c.anterior, "/app/anterior/com.vantorell.painel");
    EXPECT_EQ(arquivo_de_transferencia(c.pacote), "/app/downloads/com.vantorell.painel-1.2.3.part");
}

} // namespace
} // namespace vantorell
