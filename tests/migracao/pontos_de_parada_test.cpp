// Sudden death after every file step of `migrar`: the install, the user's guard and the
// all-users withdraw (the helper mode run in the same process, so that its steps count too).
// Each copy is whole at its place, in its guard, or (the app's own) at the old or the new
// version; none is lost; the next run finishes the migration and leaves nothing behind.

#include "apoio/home_temporario.hpp"
#include "apoio/parada_no_passo.hpp"
#include "efeitos/modos_ajudante.hpp"
#include "local/apoio_pastas.hpp"
#include "local/cenario_instalacao.hpp"
#include "local/migrar.hpp"
#include "local/pastas_cep.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::arvore;
using teste::Arvore;
using teste::CenarioInstalacao;
using teste::criar_copia;
using teste::DesfechoDaParada;
using teste::diferencas;
using teste::percorrer_pontos_de_parada;
using teste::Placar;
using teste::sobra_de_gravacao;

// The withdraw mode run in this process against the test's root, as the helper would run it.
class ElevadorNoProcesso final : public Elevador {
public:
    explicit ElevadorNoProcesso(fs::path raiz) : raiz_(std::move(raiz)) {}
    std::expected<SaidaElevada, ErroElevacao>
    executar(const std::vector<std::string>& argumentos) override {
        std::vector<std::string> linha = {"vantorell"};
        linha.insert(linha.end(), argumentos.begin(), argumentos.end());
        SaidaElevada saida;
        saida.status = modo_retirar_comum(raiz_, linha);
        return saida;
    }

private:
    fs::path raiz_;
};

// A state file's sibling left between its write and its rename ("fila.tmp-" and 16 hex
// digits): never read. Counted, not held against a tree.
std::size_t sobras_de_gravacao = 0;

std::vector<std::string> caminhos(const fs::path& raiz) {
    std::vector<std::string> todos;
    for (const auto& [p, _] : arvore(raiz)) {
        if (sobra_de_gravacao(p)) {
            ++sobras_de_gravacao;
        } else {
            todos.push_back(p);
        }
    }
    return todos;
}

// What a dead run may leave that the next migration does not clear, none of it a copy or read
// as one, counted apart: a lock whose owner is gone (the next taker clears it); a hidden
// guard entry of the all-users guard that was moved aside (only the next withdraw, as
// administrator, sweeps that guard, and a finished migration asks for none); the job's
// records of a swap that its dead run never wrote (the post-install record, the queue).
struct Toleradas {
    std::size_t travas = 0;
    std::size_t na_guarda_comum = 0;
    std::size_t registros = 0;
};
Toleradas toleradas;

std::vector<std::string> sem_as_toleradas(std::vector<std::string> vistos,
                                          const std::vector<std::string>& limpos, bool contar) {
    std::vector<std::string> restantes;
    for (const std::string& p : vistos) {
        const bool novo = std::find(limpos.begin(), limpos.end(), p) == limpos.end();
        if (p.ends_with("/conferir.json") || p.ends_with("/fila.json") ||
            p.ends_with("/fila.json.lock")) {
            continue;
        }
        if (novo && p.ends_with(".lock") && p.find("/updates/") != std::string::npos) {
            toleradas.travas += contar ? 1 : 0;
            continue;
        }
        const auto guarda = p.find("/vantorell-anterior/.");
        if (novo && guarda != std::string::npos) {
            toleradas.na_guarda_comum +=
                contar && p.find('/', guarda + std::strlen("/vantorell-anterior/")) ==
                              std::string::npos
                    ? 1
                    : 0;
            continue;
        }
        restantes.push_back(p);
    }
    if (contar) {
        for (const char* registro : {"/conferir.json", "/fila.json"}) {
            const auto tem = [&](const std::vector<std::string>& l) {
                return std::any_of(l.begin(), l.end(),
                                   [&](const std::string& p) { return p.ends_with(registro); });
            };
            toleradas.registros += tem(limpos) && !tem(vistos) ? 1 : 0;
        }
    }
    return restantes;
}

TEST(PontosDeParada, Migrar) {
    CenarioInstalacao c;
    teste::PastaTemporaria raiz;
    c.configuracao.raiz_sistema = raiz.caminho();
    c.ambiente.configuracao.raiz_sistema = raiz.caminho();
    const std::string antigo = "com.vantorell.painelantigo";
    c.item({"mac"}, {antigo});
    c.oferecer("2.0.0");
    AmbienteMigracao ambiente;
    ambiente.instalacao = c.ambiente;
    // On the calling thread: a child made by fork has no pool threads.
    ambiente.bloqueantes = nullptr;
    ambiente.elevador = std::make_shared<ElevadorNoProcesso>(raiz.caminho());

    const std::string bundle = CenarioInstalacao::bundle;
    const fs::path comum = pasta_cep_comum(raiz.caminho());
    const fs::path guarda_comum = comum.parent_path() / "vantorell-anterior";
    const fs::path externas = c.pasta_do_app() / "externas";
    // The app's own copy, unsigned; an outside copy in the user's folder and one for all
    // users; each guard already holds an older copy of the same folder name.
    const fs::path usuario = c.pasta_cep() / "PainelVelho";
    const fs::path todos = comum / "Painel";
    // A copy under the item's older bundle id, which the install moves into its slot.
    const fs::path de_id_antigo = c.pasta_cep() / antigo;
    const fs::path vaga_do_antigo = c.pasta_do_app() / "anterior" / antigo;
    auto preparar = [&] {
        fs::remove_all(c.home() / "Library");
        fs::remove_all(raiz.caminho() / "Library");
        criar_copia(c.destino(), "1.0.0", bundle);
        criar_copia(usuario, "1.5.0", bundle);
        criar_copia(externas / "PainelVelho", "0.1.0", bundle);
        criar_copia(todos, "1.2.0", bundle);
        criar_copia(guarda_comum / "Painel", "0.2.0", bundle);
        fs::permissions(guarda_comum, fs::perms::owner_all); // as the helper makes it
        criar_copia(de_id_antigo, "0.5.0");
    };
    preparar();
    const Arvore app_velha = arvore(c.destino());
    const Arvore copia_usuario = arvore(usuario);
    const Arvore copia_todos = arvore(todos);
    const Arvore guardada_usuario = arvore(externas / "PainelVelho");
    const Arvore guardada_todos = arvore(guarda_comum / "Painel");
    const Arvore copia_antiga = arvore(de_id_antigo);
    auto operacao = [&]() -> std::string {
        auto r = migrar(*c.estado, ambiente, CenarioInstalacao::slug);
        return r ? *r : r.error().mensagem;
    };
    ASSERT_EQ(operacao(), "2.0.0");
    const Arvore app_nova = arvore(c.destino());
    ASSERT_EQ(arvore(externas / "PainelVelho"), copia_usuario);
    ASSERT_EQ(arvore(guarda_comum / "Painel"), copia_todos);
    ASSERT_EQ(arvore(vaga_do_antigo), copia_antiga);
    const auto limpo_home = caminhos(c.home());
    const auto limpo_raiz = caminhos(raiz.caminho());

    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        const Arvore app = arvore(c.destino());
        const Arvore vaga = arvore(c.anterior());
        if (app != app_velha && app != app_nova) {
            problemas.push_back("the app's copy is neither the old nor the new version");
        }
        if (app != app_velha && vaga != app_velha) {
            problemas.push_back("the app's old copy is lost");
        }
        const teste::CopiaEmMovimento copias[] = {
            {"the user's outside copy", usuario, externas / "PainelVelho", &copia_usuario,
             &guardada_usuario},
            {"the all-users copy", todos, guarda_comum / "Painel", &copia_todos, &guardada_todos},
            {"the copy of the older id", de_id_antigo, vaga_do_antigo, &copia_antiga,
             &copia_antiga}};
        for (const auto& movimento : copias) {
            teste::conferir_copia_em_movimento(movimento, problemas);
        }
        const std::string de_novo = operacao();
        // After a death past the last move there is nothing left to migrate.
        if (de_novo != "2.0.0" &&
            de_novo != "Não há instalação feita por fora do app para migrar.") {
            problemas.push_back("the next migration failed: " + de_novo);
            return problemas;
        }
        if (arvore(c.destino()) != app_nova || fs::exists(usuario) || fs::exists(todos) ||
            arvore(externas / "PainelVelho") != copia_usuario ||
            arvore(guarda_comum / "Painel") != copia_todos || fs::exists(de_id_antigo) ||
            arvore(vaga_do_antigo) != copia_antiga) {
            problemas.push_back("after the next migration the copies are not in place");
        }
        const auto home = sem_as_toleradas(caminhos(c.home()), limpo_home, true);
        const auto raiz_depois = sem_as_toleradas(caminhos(raiz.caminho()), limpo_raiz, true);
        if (home != sem_as_toleradas(limpo_home, limpo_home, false) ||
            raiz_depois != sem_as_toleradas(limpo_raiz, limpo_raiz, false)) {
            problemas.push_back("left over after the next migration:" +
                                diferencas(limpo_home, home) + diferencas(limpo_raiz, raiz_depois));
        }
        return problemas;
    };
    const Placar placar = percorrer_pontos_de_parada("migrar", preparar, operacao, conferir);
    std::printf("  toleradas: sobras de gravacao=%zu travas sem dono=%zu entradas ocultas na "
                "guarda comum=%zu registros da troca nao escritos=%zu\n",
                sobras_de_gravacao, toleradas.travas, toleradas.na_guarda_comum,
                toleradas.registros);
    EXPECT_GT(placar.pontos, 0U);
    EXPECT_EQ(placar.quebradas, 0U) << placar.resumo();
}

} // namespace
} // namespace vantorell
