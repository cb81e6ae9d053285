// Sudden death after every file step of each operation that changes an extensions folder:
// the copy at its place is whole at the old version or at the new one, the previous-copy
// slot holds a whole copy, no copy is lost, and the next run clears what was left over.

#include "apoio/home_temporario.hpp"
#include "apoio/parada_no_passo.hpp"
#include "apoio_pastas.hpp"
#include "cenario_instalacao.hpp"
#include "lib/portao.hpp"
#include "local/desfazer.hpp"
#include "local/guarda.hpp"
#include "local/trava.hpp"
#include "local/troca.hpp"
#include "painel/pasta_do_app.hpp"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::arvore;
using teste::Arvore;
using teste::criar_copia;
using teste::DesfechoDaParada;
using teste::diferencas;
using teste::escrever_arquivo;
using teste::FalhasRoteirizadas;
using teste::percorrer_pontos_de_parada;
using teste::Placar;
using teste::sobra_de_gravacao;

// Folder name of the installed copy in the cases that build their own paths, and the key passed to
// vaga_anterior and arquivo_da_trava.
constexpr const char* bundle = "com.vantorell.painel";

// A state file's sibling left between its write and its rename ("fila.tmp-" and 16 hex
// digits): never read, and not cleared by the next write. Counted, not held against a tree.
std::size_t sobras_de_gravacao = 0;

// Every path under a folder, with the subtrees under `fora` (relative) left out.
std::vector<std::string> caminhos_exceto(const fs::path& raiz,
                                         const std::vector<std::string>& fora) {
    std::vector<std::string> todos;
    // The paths keep the order in which arvore yields them. Callers compare two of these lists
    // with !=, so both must come from the same walk of the same root.
    for (const auto& [p, _] : arvore(raiz)) {
        // Counted before the look at `fora`, so a leftover inside an excluded subtree counts too.
        // The reference lists taken before the stop points go through here as well and add to the
        // same counter.
        if (sobra_de_gravacao(p)) {
            ++sobras_de_gravacao;
            continue;
        }
        bool dentro = false;
        for (const std::string& f : fora) {
            // The added slash keeps the match on whole path components: with "a/b" in `fora`,
            // "a/b" and "a/b/c" are left out while "a/bc" stays. With an empty `fora` nothing is
            // left out.
            dentro = dentro || p == f || p.starts_with(f + "/");
        }
        if (!dentro) {
            todos.push_back(p);
        }
    }
    return todos;
}

// Compares whole trees, so a copy that is part made or part deleted matches none of the accepted
// ones. Pointers are taken because an initializer_list of Arvore would copy each tree.
bool uma_de(const Arvore& a, std::initializer_list<const Arvore*> aceitas) {
    for (const Arvore* b : aceitas) {
        if (a == *b) {
            return true;
        }
    }
    return false;
}

void exigir_nada_quebrado(const Placar& placar) {
    // A walk that met no stop point would have zero broken ones as well, so the number of points
    // is checked first.
    EXPECT_GT(placar.pontos, 0U);
    EXPECT_EQ(placar.quebradas, 0U) << placar.resumo();
    // Reads the shared counter and sets it back to zero in one step, so the next test prints only
    // its own count.
    std::printf("  sobras de gravacao toleradas=%zu\n", std::exchange(sobras_de_gravacao, 0));
}

// Starts with 1.0.0 installed and 0.9.0 in the slot, and offers 1.1.0. A run that isn't stopped
// ends with 1.1.0 installed, 1.0.0 in the slot and 0.9.0 gone.
TEST(PontosDeParada, InstalacaoComVersaoAnteriorGuardada) {
    teste::CenarioInstalacao c;
    c.oferecer("1.1.0");
    // Relative to the home folder, because caminhos_exceto compares it with the relative paths
    // that arvore gives.
    const fs::path slot_relativo = c.anterior().lexically_relative(c.home());
    // Rebuilds the start state from nothing. Removing all of Library first keeps the leftovers of
    // one stop point from reaching the next.
    auto preparar = [&] {
        fs::remove_all(c.home() / "Library");
        c.copia_instalada("1.0.0");
        criar_copia(c.anterior(), "0.9.0", bundle);
    };
    preparar();
    // Both trees have to be read before the install, which replaces the first and pushes the
    // second out of the slot.
    const Arvore velha = arvore(c.destino());
    const Arvore guardada = arvore(c.anterior());
    auto r = c.instalar();
    ASSERT_TRUE(r) << r.error().mensagem;
    const Arvore nova = arvore(c.destino());
    ASSERT_EQ(arvore(c.anterior()), velha);
    // The slot is left out because its content depends on where the death fell. It is judged by
    // its tree instead, further down in conferir.
    const auto limpo = caminhos_exceto(c.home(), {slot_relativo.string()});

    auto operacao = [&] {
        auto feito = c.instalar();
        return feito ? *feito : feito.error().mensagem;
    };
    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        const Arvore destino = arvore(c.destino());
        const Arvore vaga = arvore(c.anterior());
        // An empty place fails here too: an update may at no step leave the extension without a
        // copy.
        if (!uma_de(destino, {&velha, &nova})) {
            problemas.push_back("the installed copy is neither the old nor the new version");
        }
        // An empty slot is accepted at this moment, since 0.9.0 may be gone before 1.0.0 arrives.
        // A slot with something in it must hold one complete tree.
        if (!vaga.empty() && !uma_de(vaga, {&velha, &guardada, &nova})) {
            problemas.push_back("the previous-copy slot holds no whole copy");
        }
        // 1.0.0 has to be whole in at least one of the two places. It may be in both, as when a
        // copy is made before its source is removed.
        if (destino != velha && vaga != velha) {
            problemas.push_back("the replaced copy 1.0.0 is lost");
        }
        // Runs on exactly what the death left, with no preparar in between, so this install has to
        // do the clearing itself.
        auto de_novo = c.instalar();
        if (!de_novo) {
            problemas.push_back("the next install failed: " + de_novo.error().mensagem);
            return problemas;
        }
        if (arvore(c.destino()) != nova) {
            problemas.push_back("after the next install the copy is not the new version");
        }
        // Both are right, depending on the moment of the death. Stopped before the swap, the next
        // install moves 1.0.0 into the slot. Stopped after it, 1.1.0 is already installed and is
        // replaced by 1.1.0, so the slot receives 1.1.0.
        if (!uma_de(arvore(c.anterior()), {&velha, &nova})) {
            problemas.push_back("after the next install the slot holds no whole copy");
        }
        const auto depois = caminhos_exceto(c.home(), {slot_relativo.string()});
        if (depois != limpo) {
            problemas.push_back("left over after the next install:" + diferencas(limpo, depois));
        }
        return problemas;
    };
    exigir_nada_quebrado(percorrer_pontos_de_parada("instalar", preparar, operacao, conferir));
}

// With nothing installed before, there is no old version to keep: at each stop point the place is
// either empty or holds the whole new copy.
TEST(PontosDeParada, PrimeiraInstalacao) {
    teste::CenarioInstalacao c;
    c.oferecer("1.0.0");
    auto preparar = [&] {
        fs::remove_all(c.home() / "Library");
    };
    preparar();
    auto r = c.instalar();
    ASSERT_TRUE(r) << r.error().mensagem;
    const Arvore nova = arvore(c.destino());
    // Nothing is left out of this list, since a first install that runs to its end has no replaced
    // copy to put in a slot.
    const auto limpo = caminhos_exceto(c.home(), {});

    auto operacao = [&] {
        auto feito = c.instalar();
        return feito ? *feito : feito.error().mensagem;
    };
    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        const Arvore destino = arvore(c.destino());
        // Unlike in the update, an empty place is a valid state here. Only a tree that is neither
        // empty nor complete is a failure.
        if (!destino.empty() && destino != nova) {
            problemas.push_back("a half-installed copy stands at the extension's place");
        }
        auto de_novo = c.instalar();
        if (!de_novo) {
            problemas.push_back("the next install failed: " + de_novo.error().mensagem);
            return problemas;
        }
        if (arvore(c.destino()) != nova) {
            problemas.push_back("after the next install the copy is not the new version");
        }
        // A death after the first swap makes the next run a reinstall: its slot is expected.
        const std::string slot = c.anterior().parent_path().lexically_relative(c.home()).string();
        // The slot's parent folder is left out, not just the slot, because a reinstall creates
        // that folder too and the reference list of a first install has neither.
        const auto depois = caminhos_exceto(c.home(), {slot});
        if (depois != limpo) {
            problemas.push_back("left over after the next install:" + diferencas(limpo, depois));
        }
        return problemas;
    };
    exigir_nada_quebrado(
        percorrer_pontos_de_parada("primeira instalacao", preparar, operacao, conferir));
}

// The swap when the app folder lies on another volume than the extensions folder (a tmpfs
// here): no rename or exchange crosses it, so every move copies.
TEST(PontosDeParada, TrocaEntreVolumes) {
    teste::HomeTemporario home;
    struct stat shm {};
    struct stat tmp {};
    // Two paths are on different volumes when their st_dev differs. Where /dev/shm is absent or
    // shares the device of the temporary home, a rename would succeed and the case would prove
    // nothing, so it is skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(home.caminho().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "no second volume at /dev/shm";
    }
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char modelo[] = "/dev/shm/vantorell-volume-XXXXXX";
    ASSERT_NE(::mkdtemp(modelo), nullptr);
    const fs::path outro_volume = modelo;
    // The folder lies outside the temporary home, so it needs its own removal. A destructor also
    // runs when an ASSERT leaves the test early, and the error_code overload reports a failed
    // removal without throwing.
    struct Limpeza {
        fs::path p;
        ~Limpeza() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } limpeza{outro_volume};
    const fs::path destino = outro_volume / "extensions" / bundle;
    const fs::path staging = pasta_do_app() / "staging" / bundle;
    const fs::path vaga = vaga_anterior(bundle);
    // Two roots are reset, since the installed copy is on the second volume while the staging
    // folder and the slot belong to the app folder.
    auto preparar = [&] {
        fs::remove_all(home.caminho() / "Library");
        fs::remove_all(outro_volume / "extensions");
        criar_copia(destino, "1.0.0");
        criar_copia(staging, "2.0.0", bundle);
        criar_copia(vaga, "0.9.0", bundle);
    };
    preparar();
    const Arvore velha = arvore(destino);
    // Read from the staging folder before the first swap, because afterwards the new version is
    // expected at destino.
    const Arvore nova = arvore(staging);
    const Arvore guardada = arvore(vaga);
    auto operacao = [&]() -> std::string {
        auto r = trocar_versao(staging, destino, vaga);
        return r ? "ok" : r.error();
    };
    ASSERT_EQ(operacao(), "ok");
    ASSERT_EQ(arvore(destino), nova);
    ASSERT_EQ(arvore(vaga), velha);
    // One list for each volume, as a leftover of a copying move may lie on either side.
    const auto limpo = caminhos_exceto(home.caminho(), {});
    const auto limpo_fora = caminhos_exceto(outro_volume, {});

    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        const Arvore d = arvore(destino);
        const Arvore v = arvore(vaga);
        if (!uma_de(d, {&velha, &nova})) {
            problemas.push_back("the installed copy is neither the old nor the new version");
        }
        if (!v.empty() && !uma_de(v, {&velha, &guardada, &nova})) {
            problemas.push_back("the previous-copy slot holds no whole copy");
        }
        if (d != velha && v != velha) {
            problemas.push_back("the replaced copy 1.0.0 is lost");
        }
        // The next run: the staging folder holds the new version again, as an install
        // extracts it anew (after a swap that took effect, the same version once more).
        fs::remove_all(staging);
        criar_copia(staging, "2.0.0", bundle);
        if (operacao() != "ok") {
            problemas.push_back("the next swap failed");
            return problemas;
        }
        // The slot's expected content follows from what the death left. With 1.0.0 still installed
        // (d == velha), this swap moves 1.0.0 into the slot. With 2.0.0 already in place (d ==
        // nova), it replaces 2.0.0 by 2.0.0 and the slot gets 2.0.0.
        if (arvore(destino) != nova || arvore(vaga) != (d == nova ? nova : velha)) {
            problemas.push_back("after the next swap the copies are not in place");
        }
        const auto depois = caminhos_exceto(home.caminho(), {});
        const auto depois_fora = caminhos_exceto(outro_volume, {});
        if (depois != limpo || depois_fora != limpo_fora) {
            problemas.push_back("left over after the next swap:" + diferencas(limpo, depois) +
                                diferencas(limpo_fora, depois_fora));
        }
        return problemas;
    };
    exigir_nada_quebrado(
        percorrer_pontos_de_parada("troca entre volumes", preparar, operacao, conferir));
}

// A small catalogue for the undo operations, with a single item. Its services capture nothing, so
// the returned struct does not depend on the life of this object.
struct CatalogoDoPainel {
    ServicosDesfazer servicos() const {
        ServicosDesfazer s;
        // An empty expected means success, so the check for closed hosts lets the operation
        // through.
        s.exigir_hosts_fechados = []() -> std::expected<void, ErroComando> {
            return {};
        };
        s.buscar_item = [](std::string_view slug) -> std::optional<ExtensaoCatalogo> {
            if (slug != "painel") {
                return std::nullopt;
            }
            ExtensaoCatalogo item;
            item.slug = "painel";
            item.bundle = bundle;
            // The former bundle name is what ties the second folder, c.antiga, to the same item:
            // uninstalling "painel" has to move that copy as well.
            item.antigos = {"com.vantorell.painelantigo"};
            return item;
        };
        return s;
    }
};

// Members are initialised in the order they are declared, and that order matters: home comes
// first, extensoes is built from it, and destino and antiga from extensoes.
struct CenaDesfazer {
    teste::HomeTemporario home;
    fs::path extensoes =
        home.caminho() / "Library" / "Application Support" / "Adobe" / "CEP" / "extensions";
    fs::path destino = extensoes / bundle;
    fs::path antiga = extensoes / "com.vantorell.painelantigo";
    fs::path vaga = vaga_anterior(bundle);
    fs::path vaga_antiga = vaga_anterior("com.vantorell.painelantigo");
    PortaoOperacao portao;
    CatalogoDoPainel catalogo;
};

TEST(PontosDeParada, VoltarVersao) {
    CenaDesfazer c;
    auto preparar = [&] {
        fs::remove_all(c.home.caminho() / "Library");
        criar_copia(c.destino, "2.0.0");
        criar_copia(c.vaga, "1.0.0", bundle);
    };
    preparar();
    const Arvore v2 = arvore(c.destino);
    const Arvore v1 = arvore(c.vaga);
    auto operacao = [&]() -> std::string {
        auto r = voltar_versao(c.portao, "painel", c.catalogo.servicos());
        return r ? "ok" : r.error().mensagem;
    };
    ASSERT_EQ(operacao(), "ok");
    ASSERT_EQ(arvore(c.destino), v1);
    ASSERT_EQ(arvore(c.vaga), v2);
    const auto limpo = caminhos_exceto(c.home.caminho(), {});

    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        const Arvore d = arvore(c.destino);
        const Arvore v = arvore(c.vaga);
        if (!uma_de(d, {&v1, &v2})) {
            problemas.push_back("the installed copy is neither version");
        }
        // Stricter than for an install: the slot may not be empty and may not hold the same
        // version as the installed copy. Only the pairs 2.0.0 with 1.0.0 and 1.0.0 with 2.0.0
        // pass.
        if (!uma_de(v, {&v1, &v2}) || v == d) {
            problemas.push_back("the previous-copy slot does not hold the other version");
        }
        auto de_novo = voltar_versao(c.portao, "painel", c.catalogo.servicos());
        if (!de_novo) {
            problemas.push_back("the next roll back failed: " + de_novo.error().mensagem);
            return problemas;
        }
        if (arvore(c.destino) != v ||
            arvore(c.vaga) != d) { // the next one swaps what the death left
            problemas.push_back("the next roll back did not swap the two versions");
        }
        // Only paths are compared, not contents, so one reference list serves whichever way round
        // the death left the versions.
        const auto depois = caminhos_exceto(c.home.caminho(), {});
        if (depois != limpo) {
            problemas.push_back("left over after the next roll back:" + diferencas(limpo, depois));
        }
        return problemas;
    };
    exigir_nada_quebrado(percorrer_pontos_de_parada("voltar versao", preparar, operacao, conferir));
}

TEST(PontosDeParada, DesinstalarComCopiaAntiga) {
    CenaDesfazer c;
    auto preparar = [&] {
        fs::remove_all(c.home.caminho() / "Library");
        criar_copia(c.destino, "2.0.0");
        criar_copia(c.antiga, "0.5.0");
        criar_copia(c.vaga, "1.0.0", bundle);
        criar_copia(c.vaga_antiga, "0.4.0", "com.vantorell.painelantigo");
    };
    preparar();
    // All four trees are taken before the operation, which empties two places and overwrites the
    // two slots.
    const Arvore atual = arvore(c.destino);
    const Arvore antiga = arvore(c.antiga);
    const Arvore guardada = arvore(c.vaga);
    const Arvore guardada_antiga = arvore(c.vaga_antiga);
    auto operacao = [&]() -> std::string {
        auto r = desinstalar(c.portao, "painel", c.catalogo.servicos());
        return r ? "ok" : r.error().mensagem;
    };
    ASSERT_EQ(operacao(), "ok");
    const auto limpo = caminhos_exceto(c.home.caminho(), {});

    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        // For each move: a label for messages, the place it leaves, the slot it goes to, the tree
        // that moves, and the tree the slot held before.
        const teste::CopiaEmMovimento copias[] = {
            {"2.0.0", c.destino, c.vaga, &atual, &guardada},
            {"0.5.0", c.antiga, c.vaga_antiga, &antiga, &guardada_antiga}};
        for (const auto& movimento : copias) {
            teste::conferir_copia_em_movimento(movimento, problemas);
        }
        auto de_novo = desinstalar(c.portao, "painel", c.catalogo.servicos());
        // After a death past the first move the extension is uninstalled already.
        if (!de_novo && de_novo.error().mensagem != "a extensão não está instalada nesta pasta") {
            problemas.push_back("the next uninstall failed: " + de_novo.error().mensagem);
            return problemas;
        }
        // Also reached when the next run refused with "not installed", so that refusal passes only
        // if both copies had already arrived in their slots.
        if (fs::exists(c.destino) || fs::exists(c.antiga) || arvore(c.vaga) != atual ||
            arvore(c.vaga_antiga) != antiga) {
            problemas.push_back("after the next uninstall the copies are not in their slots");
        }
        // A lock of the dead run stays when the next run refuses before locking (nothing
        // left to uninstall); its owner is gone, so the next taker clears it.
        const std::string trava = arquivo_da_trava(bundle).lexically_relative(c.home.caminho());
        // std::erase does nothing when the lock is absent, so the same comparison serves for a run
        // that took the lock and for one that refused before it.
        auto depois = caminhos_exceto(c.home.caminho(), {});
        std::erase(depois, trava);
        if (depois != limpo) {
            problemas.push_back("left over after the next uninstall:" + diferencas(limpo, depois));
        }
        return problemas;
    };
    exigir_nada_quebrado(percorrer_pontos_de_parada("desinstalar", preparar, operacao, conferir));
}

// Across volumes (the first rename of each copy fails as between volumes), the copy is made
// in the guard and the source deleted afterwards: a death then leaves a part-made copy or the
// part of the source being deleted, which the next run clears.
void guardar_com_pontos_de_parada(bool entre_volumes) {
    teste::PastaTemporaria raiz;
    // The extensions folder and the guard share one temporary root, so a single path list covers
    // both.
    const fs::path pasta = raiz.caminho() / "extensions";
    const fs::path guarda = raiz.caminho() / "vantorell-anterior";
    // Neither folder is named like bundle, yet both are expected to be taken: the undisturbed run
    // must report 2.
    const fs::path copia = pasta / "painel-instalador";
    const fs::path outra = pasta / "com.vantorell.painel.velho";
    auto preparar = [&] {
        fs::remove_all(pasta);
        fs::remove_all(guarda);
        criar_copia(copia, "1.0.0", bundle);
        criar_copia(outra, "0.8.0", bundle);
        // The guard already holds a copy under this name, so that move has to replace one. The
        // other copy finds its place free, which is why its entry in conferir has nullptr.
        criar_copia(guarda / "painel-instalador", "0.1.0", bundle);
        fs::permissions(guarda, fs::perms::owner_all); // as the helper makes it
    };
    preparar();
    const Arvore a = arvore(copia);
    const Arvore b = arvore(outra);
    const Arvore velha_na_guarda = arvore(guarda / "painel-instalador");
    auto operacao = [&]() -> std::string {
        // Built anew in each call, so the scripted failures apply to the next run in conferir too,
        // and that run also has to get past EXDEV, the error rename gives between file systems.
        FalhasRoteirizadas f;
        if (entre_volumes) {
            f.em(Passo::renomear, copia, EXDEV, 1).em(Passo::renomear, outra, EXDEV, 1);
        }
        auto r = guardar_copias_externas(pasta, "comum", bundle, guarda, false, f);
        return r ? std::to_string(*r) : "falhou";
    };
    ASSERT_EQ(operacao(), "2");
    const auto limpo = caminhos_exceto(raiz.caminho(), {});

    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        const teste::CopiaEmMovimento copias[] = {
            {"painel-instalador", copia, guarda / "painel-instalador", &a, &velha_na_guarda},
            {"com.vantorell.painel.velho", outra, guarda / outra.filename(), &b, nullptr}};
        for (const auto& movimento : copias) {
            teste::conferir_copia_em_movimento(movimento, problemas);
        }
        // What the hosts and the list see: only whole copies, never a part being deleted.
        const auto vistas = listar_copias_instaladas(pasta, "comum");
        for (const CopiaLocal& vista : vistas) {
            if (vista.pasta != copia.filename() && vista.pasta != outra.filename()) {
                problemas.push_back("a leftover is listed as a copy: " + vista.pasta);
            }
        }
        // The number of copies moved is not checked here: the stopped run may have moved some
        // already, so the next one can rightly report fewer than 2.
        if (operacao() == "falhou") {
            problemas.push_back("the next guard run failed");
            return problemas;
        }
        if (arvore(guarda / "painel-instalador") != a || arvore(guarda / outra.filename()) != b) {
            problemas.push_back("after the next run the copies are not in the guard");
        }
        const auto depois = caminhos_exceto(raiz.caminho(), {});
        if (depois != limpo) {
            problemas.push_back("left over after the next run:" + diferencas(limpo, depois));
        }
        return problemas;
    };
    exigir_nada_quebrado(percorrer_pontos_de_parada(
        entre_volumes ? "guarda de copias externas entre volumes" : "guarda de copias externas",
        preparar, operacao, conferir));
}

TEST(PontosDeParada, GuardaDeCopiasExternas) {
    guardar_com_pontos_de_parada(false);
}

// Needs no second volume, as the rename errors are scripted, so unlike TrocaEntreVolumes this case
// has no condition for being skipped.
TEST(PontosDeParada, GuardaDeCopiasExternasEntreVolumes) {
    guardar_com_pontos_de_parada(true);
}

} // namespace
} // namespace vantorell
