/*
 * Drives uninstalling an extension and going back to its saved version, from the command call down
 * to the folders on disk. The fixture joins a temporary home, a fake site with a one-product
 * catalog and the command table; a call goes through the dispatcher and the test waits for its
 * recorded answer. In the first test the second call needs what the first one saved under
 * `anterior`. The second test covers refusals, which arrive either as an object with code and
 * message or as a plain string.
 */
#include "api/sessao.hpp"
#include "apoio/casca_gravadora.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"
#include "estado_teste.hpp"
#include "lib/comandos_quadro.hpp"
#include "lib/mensagens.hpp"
#include "painel/conferencias.hpp"
#include "painel/pasta_do_app.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::chamada_gravada;
using teste::escrever_arquivo;
using teste::RespostaDada;
using teste::RespostaGravadora;

// `desinstalar` and `voltar_versao` through the real table and dispatcher, the catalog from
// the fake site, hosts from a list the test sets.
class ComandosDesfazer : public ::testing::Test {
protected:
    ComandosDesfazer() {
        configuracao_ = site_.configuracao();
        configuracao_.limite_pedido = std::chrono::seconds(2);
        auto criado = teste::criar_estado_de_teste(configuracao_, caminho_arquivo_sessao());
        // Taken before the move below, after which estados_ owns the state.
        estado_ = criado.estado.get();
        estados_.registrar(std::move(criado.estado));
        auto ambiente = std::make_shared<AmbienteComandos>();
        ambiente->configuracao = configuracao_;
        ambiente->estados = &estados_;
        // Reads hosts_ at the time of the call, so a test can open or close hosts after the table
        // is built.
        ambiente->listar_hosts_abertos = [this] {
            return hosts_;
        };
        tabela_ = tabela_de_comandos(ambiente);
        site_.rota(
            "GET", "/api/app/catalogo",
            teste::RespostaFalsa::json(
                R"({"extensoes":[{"slug":"painel","nome":"Painel","bundle":"com.vantorell.painel","antigos":["com.vantorell.velho"]}],"efeitos":[]})"));
    }

    RespostaDada chamar(std::string nome, nlohmann::json args) {
        auto resposta = std::make_shared<RespostaGravadora>();
        EXPECT_TRUE(
            despachar_comando(tabela_, tempo_, chamada_gravada(nome, std::move(args), resposta)));
        // If no answer comes, the default value is returned and the caller's expectations decide.
        return resposta->esperar().value_or(RespostaDada{});
    }

    [[nodiscard]] fs::path extensoes() const {
        return home_.caminho() / "Library" / "Application Support" / "Adobe" / "CEP" / "extensions";
    }

    teste::HomeTemporario home_;
    teste::SiteFalso site_;
    Configuracao configuracao_;
    EstadosGerenciados estados_;
    Estado* estado_ = nullptr;
    std::vector<std::string> hosts_;
    std::vector<Comando> tabela_;
    // Declared last, so it is destroyed before the table and the states that its work uses.
    TempoDeExecucao tempo_;
};

TEST_F(ComandosDesfazer, DesinstalarEVoltarPeloDespachante) {
    escrever_arquivo(extensoes() / "com.vantorell.painel" / "CSXS" / "manifest.xml",
                     R"(<m ExtensionBundleId="com.vantorell.painel" ExtensionBundleVersion="2"/>)");
    // A folder under the id that the catalog lists in `antigos`. Uninstalling by the slug `painel`
    // has to remove it together with the current one.
    escrever_arquivo(extensoes() / "com.vantorell.velho" / "CSXS" / "manifest.xml",
                     R"(<m ExtensionBundleId="com.vantorell.velho"/>)");
    auto r = chamar("desinstalar", {{"slug", "painel"}});
    EXPECT_TRUE(r.resolvida) << r.json;
    EXPECT_EQ(r.json, "null");
    EXPECT_FALSE(fs::exists(extensoes() / "com.vantorell.painel"));
    EXPECT_FALSE(fs::exists(extensoes() / "com.vantorell.velho")); // the catalog's older id
    EXPECT_TRUE(fs::exists(pasta_do_app() / "anterior" / "com.vantorell.velho"));

    r = chamar("voltar_versao", {{"slug", "painel"}});
    EXPECT_TRUE(r.resolvida) << r.json;
    EXPECT_TRUE(fs::exists(extensoes() / "com.vantorell.painel" / "CSXS" / "manifest.xml"));
}

TEST_F(ComandosDesfazer, RecusasChegamComoErroDoComando) {
    hosts_ = {"After Effects"};
    auto r = chamar("desinstalar", {{"slug", "painel"}});
    EXPECT_FALSE(r.resolvida);
    // Compared as parsed JSON, so the order of the keys does not matter here.
    EXPECT_EQ(nlohmann::json::parse(r.json),
              (nlohmann::json{{"codigo", "host_aberto"},
                              {"mensagem", traduzir_preencher("Feche o Premiere e o After Effects "
                                                              "antes ({abertos} aberto).",
                                                              {{"abertos", "After Effects"}})}}))
        << r.json;
    // With no host open, the next refusal comes from the lack of a saved version, which has a
    // message but a null code.
    hosts_.clear();
    r = chamar("voltar_versao", {{"slug", "painel"}});
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(nlohmann::json::parse(r.json),
              (nlohmann::json{{"codigo", nullptr},
                              {"mensagem", traduzir("não há versão anterior guardada")}}))
        << r.json;
    // A missing argument is the shell's refusal, before any body runs.
    r = chamar("desinstalar", nlohmann::json::object());
    EXPECT_FALSE(r.resolvida);
    // This refusal is a bare JSON string, unlike the objects that the command bodies return above.
    EXPECT_TRUE(nlohmann::json::parse(r.json).is_string()) << r.json;
}

} // namespace
} // namespace vantorell
