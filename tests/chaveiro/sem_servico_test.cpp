// Without a usable secrets service: the calls fail at once and the session is simply not
// kept — no marker, no plain-text copy anywhere, no bus started.

#include "api/sessao.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio_chaveiro.hpp"
#include "plataforma/cofre.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;

// Every operation refuses with `indisponivel`, and a save leaves nothing behind.
void sem_cofre_nada_fica(Cofre& cofre, std::string_view trecho_do_erro) {
    const ChaveCofre chave = montar_consulta_da_sessao();
    const auto guardado = cofre.guardar(chave, "[]\n");
    ASSERT_FALSE(guardado);
    EXPECT_EQ(guardado.error().codigo, CodigoCofre::indisponivel);
    EXPECT_NE(guardado.error().descricao.find(trecho_do_erro), std::string::npos)
        << guardado.error().descricao;
    const auto lido = cofre.ler(chave);
    ASSERT_FALSE(lido);
    EXPECT_EQ(lido.error().codigo, CodigoCofre::indisponivel) << lido.error().descricao;
    const auto apagado = cofre.apagar(chave);
    ASSERT_FALSE(apagado);
    EXPECT_EQ(apagado.error().codigo, CodigoCofre::indisponivel) << apagado.error().descricao;

    const fs::path marcador = caminho_arquivo_sessao();
    ASSERT_TRUE(marcador.string().starts_with(teste::raiz_do_chaveiro().string()));
    JarraCookies jarra;
    (void)jarra.substituir({teste::cookie_de_teste("valor-sem-cofre")});
    ArmazemSessao armazem(jarra, cofre, marcador);
    const auto r = tentar_guardar_sessao(armazem);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Chaveiro recusou guardar a sessao: ")) << r.error();
    guardar_sessao(armazem);
    EXPECT_FALSE(fs::exists(marcador));
    EXPECT_TRUE(teste::arquivos_contendo(teste::raiz_do_chaveiro(), "valor-sem-cofre").empty());

    // A marker left from before still gives an empty jar.
    teste::escrever_arquivo(marcador, kConteudoMarcadorSessao);
    carregar_sessao(armazem, 1'750'000'000'000);
    EXPECT_TRUE(jarra.listar().empty());
    fs::remove(marcador);
}

TEST(SemServico, NadaResponde) {
    ASSERT_TRUE(teste::no_modo_do_chaveiro("sem-servico"))
        << "run through tests/apoio/com_chaveiro.sh --sem-servico";
    auto cofre = criar_cofre_do_sistema();
    sem_cofre_nada_fica(*cofre, "org.freedesktop.secrets");
}

class SemBarramento : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(teste::no_modo_do_chaveiro("sem-barramento"))
            << "run through tests/apoio/com_chaveiro.sh --sem-barramento";
        // With a display, GDBus would otherwise try to start a bus of its own.
        ::setenv("DISPLAY", ":97", 1);
    }
    void TearDown() override {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::error_code ec;
        fs::remove(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "bus", ec);
    }
};

TEST_F(SemBarramento, SemEndereco) {
    auto cofre = criar_cofre_do_sistema();
    sem_cofre_nada_fica(*cofre, "no D-Bus session bus address");
}

TEST_F(SemBarramento, BusNaPastaDeExecucaoQueNaoEhSoquete) {
    teste::escrever_arquivo(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "bus", "");
    auto cofre = criar_cofre_do_sistema();
    sem_cofre_nada_fica(*cofre, "no D-Bus session bus address");
}

TEST_F(SemBarramento, EnderecoQueNaoLevaANada) {
    const fs::path nada = teste::raiz_do_chaveiro() / "nao-existe";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nada.string()).c_str(), 1);
    auto cofre = criar_cofre_do_sistema();
    sem_cofre_nada_fica(*cofre, "session bus");
}

} // namespace
} // namespace vantorell
