#include "apoio/casca_gravadora.hpp"
#include "cenario_instalacao.hpp"
#include "local/desfazer.hpp"
#include "local/itens_da_lista.hpp"
#include "local/restaurar.hpp"
#include "painel/fila.hpp"
#include "painel/vigia.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::CenarioInstalacao;
using teste::escrever_arquivo;

// The panels' road end to end against the fake site: a queued update waits for the host,
// installs, is refused by the host and rolled back; an uninstall is never undone later.
class VigiaComInstalacao : public ::testing::Test {
protected:
    VigiaComInstalacao() {
        c_.item();
        c_.copia_instalada("1.0.0");
        c_.oferecer("2.0.0");
    }

    AmbienteVigia ambiente() {
        return AmbienteVigia{casca_,
                             c_.estado->operacao,
                             c_.estado->avisos_em_espera,
                             [this] { return hosts_; },
                             [this] { return buscar_catalogo(c_.estado->cliente); },
                             [](const ExtensaoCatalogo& e) { return item_do_catalogo_valido(e); },
                             [this](std::string_view slug) { return c_.instalar(slug); },
                             [](std::string_view bundle) { return restaurar_anterior(bundle); },
                             [](std::chrono::milliseconds) {
                             }};
    }

    // A host session: one cycle with a host running, one after it closed.
    void sessao_do_host(Vigia& vigia) {
        hosts_ = {"Adobe Premiere Pro 2025"};
        vigia.ciclo();
        hosts_.clear();
        vigia.ciclo();
    }

    [[nodiscard]] std::string versao_instalada() const {
        const std::string m = teste::ler(c_.destino() / "CSXS" / "manifest.xml");
        const auto i = m.find("ExtensionBundleVersion=\"") + 24;
        return m.substr(i, m.find('"', i) - i);
    }

    void log_de_recusa() {
        const fs::path log = c_.home() / "Library" / "Logs" / "CSXS" / "CEPHtmlEngine9-PPRO.log";
        escrever_arquivo(log, "Signature verification failed for com.vantorell.painel\n");
        // Written after the swap, as the host would.
        const std::int64_t ms = ler_conferencias().at(0).trocado_em + 1000;
        timespec t[2];
        t[0].tv_sec = t[1].tv_sec = ms / 1000;
        t[0].tv_nsec = t[1].tv_nsec = (ms % 1000) * 1000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), t, 0), 0);
    }

    CenarioInstalacao c_;
    teste::CascaGravadora casca_;
    std::vector<std::string> hosts_;
};

TEST_F(VigiaComInstalacao, FilaEsperaOHostInstalaEVoltaQuandoRecusado) {
    ASSERT_TRUE(gravar_lista_de_slugs(arquivo_da_fila(), {"painel"}));
    hosts_ = {"Adobe Premiere Pro 2025"};
    Vigia vigia(ambiente());
    vigia.comecar();
    vigia.ciclo();
    EXPECT_EQ(versao_instalada(), "1.0.0");
    EXPECT_EQ(ler_fila(), std::vector<std::string>{"painel"});

    hosts_.clear();
    vigia.ciclo();
    EXPECT_EQ(versao_instalada(), "2.0.0");
    EXPECT_TRUE(ler_fila().empty());
    ASSERT_EQ(ler_conferencias().size(), 1U);
    const auto eventos = casca_.eventos();
    ASSERT_GE(eventos.size(), 2U);
    EXPECT_EQ(eventos[eventos.size() - 2].texto,
              R"({"slug":"painel","versao":"2.0.0","erro":null})");

    // The host refuses the new version's signature: after its session the old one is back.
    log_de_recusa();
    sessao_do_host(vigia);
    EXPECT_EQ(versao_instalada(), "1.0.0");
    EXPECT_TRUE(ler_conferencias().empty());
    const auto avisos = c_.estado->avisos_em_espera.tirar_todos();
    ASSERT_EQ(avisos.size(), 1U);
    EXPECT_EQ(avisos[0].tipo, "voltou");
    EXPECT_EQ(casca_.eventos().back().nome, "avisos");
}

TEST_F(VigiaComInstalacao, DesinstaladaNaoVoltaNaConferenciaSeguinte) {
    ASSERT_TRUE(c_.instalar());
    ASSERT_EQ(versao_instalada(), "2.0.0");
    ServicosDesfazer servicos;
    servicos.buscar_item = [this](std::string_view s) {
        return buscar_item_do_catalogo(*c_.estado, s);
    };
    ASSERT_TRUE(desinstalar(c_.estado->operacao, "painel", servicos));
    EXPECT_FALSE(fs::exists(c_.destino()));

    // Even a refusal in the logs must not bring it back: its record is gone.
    const fs::path log = c_.home() / "Library" / "Logs" / "CSXS" / "CEP.log";
    escrever_arquivo(log, "Signature verification failed com.vantorell.painel\n");
    Vigia vigia(ambiente()); // as after a restart
    vigia.comecar();
    sessao_do_host(vigia);
    EXPECT_FALSE(fs::exists(c_.destino()));
    EXPECT_TRUE(c_.estado->avisos_em_espera.tirar_todos().empty());
}

} // namespace
} // namespace vantorell
