// Against a real gnome-keyring on a private bus (com_chaveiro.sh --chaveiro).

#include "api/cliente_site.hpp"
#include "api/sessao.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"
#include "apoio_chaveiro.hpp"
#include "plataforma/cofre.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::itens_no_servico;

class Chaveiro : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(teste::no_modo_do_chaveiro("chaveiro"))
            << "run through tests/apoio/com_chaveiro.sh --chaveiro (never the real keyring)";
        cofre = criar_cofre_do_sistema();
    }
    std::unique_ptr<Cofre> cofre;
};

TEST_F(Chaveiro, GuardarLerAtualizarApagar) {
    const ChaveCofre chave{"com.vantorell.teste.um", "conta-um"};
    const ChaveCofre vizinho{"com.vantorell.teste.um", "outra-conta"};
    // Any bytes: a NUL, bytes that are not UTF-8, a line break.
    const std::string dados("a\0b\xFF\xFE\n", 6);

    ASSERT_TRUE(cofre->guardar(vizinho, "vizinho"));
    auto r = cofre->guardar(chave, dados);
    ASSERT_TRUE(r) << r.error().descricao;
    EXPECT_EQ(cofre->ler(chave).value(), dados);

    // The item holds exactly the two attributes, labelled with the service. The keyring
    // daemon itself marks an item stored without a schema as generic, and whether that mark
    // shows among the attributes depends on when the daemon is asked: it is not ours. A
    // schema of our own would show as its own name and still fail here.
    const auto vistos = itens_no_servico(chave.servico, chave.conta);
    ASSERT_EQ(vistos.size(), 1U);
    auto atributos = vistos[0].atributos;
    std::erase(atributos,
               std::pair<std::string, std::string>{"xdg:schema", "org.freedesktop.Secret.Generic"});
    EXPECT_EQ(atributos, (std::vector<std::pair<std::string, std::string>>{
                             {"account", chave.conta}, {"service", chave.servico}}));
    EXPECT_EQ(vistos[0].rotulo, chave.servico);

    // Updated in place: still one item, with the new data.
    ASSERT_TRUE(cofre->guardar(chave, "segundo"));
    EXPECT_EQ(itens_no_servico(chave.servico, chave.conta).size(), 1U);
    EXPECT_EQ(cofre->ler(chave).value(), "segundo");

    ASSERT_TRUE(cofre->apagar(chave));
    EXPECT_EQ(cofre->ler(chave).error().codigo, CodigoCofre::ausente);
    EXPECT_EQ(cofre->apagar(chave).error().codigo, CodigoCofre::ausente);
    EXPECT_TRUE(itens_no_servico(chave.servico, chave.conta).empty());
    // The item of the other account was not touched.
    EXPECT_EQ(cofre->ler(vizinho).value(), "vizinho");
}

TEST_F(Chaveiro, SessaoGuardadaCarregadaEEncerrada) {
    teste::PastaTemporaria pasta;
    const fs::path marcador = pasta.caminho() / "App" / "sessao.bin";
    JarraCookies jarra;
    CookieGuardado c = teste::cookie_de_teste("valor-do-chaveiro");
    (void)jarra.substituir({c});
    ArmazemSessao armazem(jarra, *cofre, marcador);

    auto r = tentar_guardar_sessao(armazem);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(tentar_guardar_sessao(armazem));
    const ChaveCofre chave = montar_consulta_da_sessao();
    EXPECT_EQ(itens_no_servico(chave.servico, chave.conta).size(), 1U);
    EXPECT_EQ(teste::ler_arquivo(marcador), "vantorell-keychain-v1");
    // The cookie is in the keyring only, not in a plain file.
    EXPECT_TRUE(teste::arquivos_contendo(pasta.caminho(), "valor-do-chaveiro").empty());

    JarraCookies depois;
    ArmazemSessao reinicio(depois, *cofre, marcador);
    carregar_sessao(reinicio, 1'750'000'000'000);
    const auto lidos = depois.listar();
    ASSERT_EQ(lidos.size(), 1U);
    EXPECT_EQ(lidos[0].valor, "valor-do-chaveiro");
    EXPECT_FALSE(lidos[0].so_o_host);

    // Sign-out with the site out of reach.
    const teste::PortaFechada porta;
    Configuracao config;
    config.endereco_do_site = "https://127.0.0.1:" + std::to_string(porta.porta());
    auto jarra_cliente = std::make_shared<JarraCookies>();
    const ClienteSite cliente = criar_cliente(config, jarra_cliente).value();
    EXPECT_EQ(sair(reinicio, cliente), nullptr);
    EXPECT_TRUE(depois.listar().empty());
    EXPECT_FALSE(fs::exists(marcador));
    EXPECT_TRUE(itens_no_servico(chave.servico, chave.conta).empty());
}

// Own ctest entry: the collection stays locked for the rest of the process.
class ChaveiroBloqueado : public Chaveiro {
protected:
    void SetUp() override {
        ASSERT_TRUE(teste::no_modo_do_chaveiro("chaveiro"))
            << "run through tests/apoio/com_chaveiro.sh --chaveiro (never the real keyring)";
        cofre = criar_cofre_do_sistema();
    }
};

TEST_F(ChaveiroBloqueado, NadaPedeSenha) {
    const ChaveCofre chave{"com.vantorell.teste.bloqueio", "conta"};
    ASSERT_TRUE(cofre->guardar(chave, "antes"));

    GError* erro = nullptr;
    SecretService* servico = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &erro);
    ASSERT_NE(servico, nullptr);
    SecretCollection* colecao = secret_collection_for_alias_sync(
        servico, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &erro);
    ASSERT_NE(colecao, nullptr);
    GList* lista = g_list_append(nullptr, colecao);
    ASSERT_TRUE(secret_service_lock_sync(servico, lista, nullptr, nullptr, &erro));
    g_list_free(lista);
    g_object_unref(colecao);
    g_object_unref(servico);

    // Storing or reading would need the password: both refuse instead of prompting.
    const auto guardado = cofre->guardar(chave, "depois");
    ASSERT_FALSE(guardado);
    EXPECT_EQ(guardado.error().codigo, CodigoCofre::indisponivel) << guardado.error().descricao;
    const auto lido = cofre->ler(chave);
    ASSERT_FALSE(lido);
    EXPECT_EQ(lido.error().codigo, CodigoCofre::indisponivel) << lido.error().descricao;
    (void)cofre->apagar(chave);

    // The session is then simply not kept.
    teste::PastaTemporaria pasta;
    JarraCookies jarra;
    (void)jarra.substituir({teste::cookie_de_teste("valor-bloqueado")});
    ArmazemSessao armazem(jarra, *cofre, pasta.caminho() / "sessao.bin");
    EXPECT_FALSE(tentar_guardar_sessao(armazem));
    EXPECT_FALSE(fs::exists(pasta.caminho() / "sessao.bin"));
}

} // namespace
} // namespace vantorell
