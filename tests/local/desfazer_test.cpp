/*
 * Tests the roll back (`restaurar_anterior`, and `voltar_versao` on top of it) and the uninstall
 * (`desinstalar`) on real files under a temporary HOME. An uninstall moves the installed copy into
 * its slot and a roll back exchanges slot and installed copy, so each can undo the other. `Cena`
 * supplies the paths and `Servicos` stands in for the host check and the catalog. Most tests take
 * `arvore` snapshots before the call and compare them afterwards, which shows both what moved and
 * what stayed. They also check that the lock folder is empty and the operation gate free once a
 * call returns.
 */
#include "apoio/home_temporario.hpp"
#include "apoio_pastas.hpp"
#include "local/desfazer.hpp"
#include "local/restaurar.hpp"
#include "local/trava.hpp"
#include "local/troca.hpp"
#include "painel/conferencias.hpp"
#include "painel/pasta_do_app.hpp"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::arvore;
using teste::Arvore;
using teste::criar_copia;
using teste::escrever_arquivo;
using teste::FalhasRoteirizadas;
using teste::HomeTemporario;
using teste::ler_arquivo;
using teste::nomes_em;
using teste::ProcessoFilho;
using teste::versao_da_copia;

constexpr const char* bundle = "com.vantorell.painel";
// An id the same extension had earlier; a copy under it sits in its own folder beside the current
// one and has its own slot.
constexpr const char* antigo = "com.vantorell.painelantigo";
constexpr std::string_view dono_vivo =
    "A atualização automática do painel está trocando esta extensão agora.";

// The paths of one test, under a HOME of its own. `home` must stay the first member: members are
// initialised in the order they are declared, and the others are built from it or from functions
// that are handed no home and have to find it themselves.
struct Cena {
    HomeTemporario home;
    fs::path extensoes =
        home.caminho() / "Library" / "Application Support" / "Adobe" / "CEP" / "extensions";
    fs::path destino = extensoes / bundle;
    fs::path vaga = vaga_anterior(bundle);
    fs::path staging = pasta_do_app() / "staging" / bundle;
    fs::path travas = home.caminho() / "Library" / "Application Support" / "Vantorell" / "updates";

    // Covers the whole home, including the lock folder and staging, so a comparison also catches a
    // stray lock or a leftover folder.
    [[nodiscard]] Arvore tudo() const { return arvore(home.caminho()); }
};

// The fields a test does not choose are fixed, so the same arguments give an equal record; the
// tests use it both to write records and to state which ones should remain.
Conferencia registro(std::string slug, std::string b, std::string versao) {
    return Conferencia{std::move(slug), std::move(b), std::move(versao), std::nullopt, 5, 0, false};
}

// A catalog that knows the slug "painel" (with one older id) and nothing else, and hosts
// that run while `host` is set.
struct Servicos {
    bool host = false;
    bool com_antigo = true;
    // The functions capture `this`, so the object must outlive what is returned, and a change to
    // `host` or `com_antigo` made after this call is still seen.
    ServicosDesfazer get() {
        ServicosDesfazer s;
        s.exigir_hosts_fechados = [this]() -> std::expected<void, ErroComando> {
            if (host) {
                return std::unexpected(erro_com_codigo(
                    "Feche o Premiere e o After Effects antes (Adobe Premiere Pro 2025 aberto).",
                    "host_aberto"));
            }
            return {};
        };
        s.buscar_item = [this](std::string_view slug) -> std::optional<ExtensaoCatalogo> {
            // An unknown slug gives no item, which sends the caller to the bundle id derived from
            // the slug itself.
            if (slug != "painel") {
                return std::nullopt;
            }
            ExtensaoCatalogo item;
            item.slug = "painel";
            item.bundle = bundle;
            if (com_antigo) {
                // The list names the current id as well, so an uninstall meets the same folder
                // twice; its slot must still end up with the whole current copy.
                item.antigos = {antigo, bundle};
            }
            return item;
        };
        return s;
    }
};

// A lock held by a running process of someone else.
void travar_por_outro(const Cena& c, const ProcessoFilho& outro) {
    // The pid must belong to a process that is still running, so the caller keeps `outro` alive
    // for as long as the lock should count as held. The time is the present, so the lock is not
    // old either.
    escrever_arquivo(c.travas / (std::string(bundle) + ".lock"),
                     "{\"pid\":" + std::to_string(outro.pid()) +
                         ",\"at\":" + std::to_string(agora_em_ms()) + ",\"by\":\"painel\"}");
}

// Two roll backs in a row must give back the starting state, which shows that the exchange loses
// nothing in either direction.
TEST(RestaurarAnterior, TrocaASlotPelaAtualEDuasVezesVoltaAoComeco) {
    Cena c;
    criar_copia(c.destino, "2.0.0");
    criar_copia(c.vaga, "1.0.0");
    // Left in staging, the folder a roll back works through. It must be cleared first: the file
    // may appear in neither copy afterwards, and staging itself must be gone.
    escrever_arquivo(c.staging / "velho", "de uma tentativa anterior");
    const Arvore v2 = arvore(c.destino);
    const Arvore v1 = arvore(c.vaga);
    ASSERT_TRUE(restaurar_anterior(bundle));
    EXPECT_EQ(arvore(c.destino), v1);
    EXPECT_EQ(arvore(c.vaga), v2);
    EXPECT_FALSE(fs::exists(c.staging));
    EXPECT_TRUE(nomes_em(c.travas).empty()); // the lock was released
    ASSERT_TRUE(restaurar_anterior(bundle));
    EXPECT_EQ(arvore(c.destino), v2);
    EXPECT_EQ(arvore(c.vaga), v1);
}

// With nothing installed there is nothing to keep, so the slot ends up absent, not as an empty
// folder.
TEST(RestaurarAnterior, SemCopiaNoLugarSoRepoeAAnterior) {
    Cena c;
    criar_copia(c.vaga, "1.0.0");
    const Arvore v1 = arvore(c.vaga);
    ASSERT_TRUE(restaurar_anterior(bundle));
    EXPECT_EQ(arvore(c.destino), v1);
    EXPECT_FALSE(fs::exists(c.vaga));
}

// Each refusal before the swap leaves every file as it was: no lock taken, nothing moved.
TEST(RestaurarAnterior, RecusasNaoMexemEmNada) {
    // Declared outside the loop so that its pid stays valid for the case that writes a lock; the
    // destructor kills it, so the test does not wait out the 60 seconds.
    ProcessoFilho outro({"/bin/sleep", "60"});
    struct Caso {
        const char* nome;
        std::function<void(const Cena&)> preparar;
        std::string bundle;
        std::string texto;
    };
    const std::string sem_anterior = "não há versão anterior guardada";
    const std::vector<Caso> casos = {
        {"vaga ausente", [](const Cena&) {}, bundle, sem_anterior},
        {"vaga vazia", [](const Cena& c) { fs::create_directories(c.vaga); }, bundle, sem_anterior},
        {"vaga e um arquivo", [](const Cena& c) { escrever_arquivo(c.vaga, "x"); }, bundle,
         sem_anterior},
        {"vaga e um link",
         [](const Cena& c) {
             // The link leads to a complete copy with the right id, so the refusal can only come
             // from the slot being a link.
             criar_copia(c.home.caminho() / "outra" / bundle, "1.0.0");
             fs::create_directories(c.vaga.parent_path());
             fs::create_symlink(c.home.caminho() / "outra" / bundle, c.vaga);
         },
         bundle, sem_anterior},
        {"vaga de outro bundle",
         [](const Cena& c) { criar_copia(c.vaga, "1.0.0", "com.vantorell.outro"); }, bundle,
         sem_anterior},
        {"bundle invalido", [](const Cena&) {}, "com.vantorell../x", "produto inválido"},
        {"destino e link de desenvolvimento",
         [](const Cena& c) {
             // The slot holds a good copy, so the link at the destination is the one reason left
             // to refuse. The folder it points to lies inside the home and is therefore part of
             // the comparison.
             criar_copia(c.vaga, "1.0.0");
             criar_copia(c.home.caminho() / "dev", "9.0.0", bundle);
             fs::create_directories(c.extensoes);
             fs::create_symlink(c.home.caminho() / "dev", c.destino);
         },
         bundle,
         "com.vantorell.painel é um link (instalação de desenvolvimento); o app não mexe nela"},
        {"painel trocando agora",
         [&outro](const Cena& c) {
             // Both copies are fine and a roll back would succeed if the lock were free.
             criar_copia(c.vaga, "1.0.0");
             criar_copia(c.destino, "2.0.0");
             travar_por_outro(c, outro);
         },
         bundle, std::string(dono_vivo)},
    };
    for (const Caso& caso : casos) {
        Cena c;
        caso.preparar(c);
        // Taken after the case is prepared, so it includes the other process's lock file, which
        // the refusal must leave in place.
        const Arvore antes = c.tudo();
        auto r = restaurar_anterior(caso.bundle);
        ASSERT_FALSE(r) << caso.nome;
        EXPECT_EQ(r.error(), caso.texto) << caso.nome;
        EXPECT_EQ(c.tudo(), antes) << caso.nome;
    }
}

// Without HOME no extensions folder can be found, so the roll back ends with a text of its own.
TEST(RestaurarAnterior, SemHome) {
    HomeTemporario home;
    ::unsetenv("HOME");
    auto r = restaurar_anterior(bundle);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "pasta de extensões não encontrada");
}

// A roll back that fails at any step loses neither version: the installed one stays, and the
// previous one is back in its slot.
TEST(RestaurarAnterior, FalhaNoMeioGuardaAsDuasVersoes) {
    struct Caso {
        const char* nome;
        // Adds the rules of the case, after the one that turns off the exchange of folders.
        std::function<void(FalhasRoteirizadas&, const Cena&)> falhar;
        // Only the beginning is compared, because the system's own error text follows it.
        std::string comeco;
    };
    // The cases follow the order of the steps: clear staging, move the slot to staging, move the
    // installed copy to the slot, move staging into place. A failure at a later step has more to
    // undo. Where the rule ends in 1 it fails only the first rename of that path, so that a second
    // rename of it, needed to put things back, can succeed.
    const std::vector<Caso> casos = {
        {"staging velho nao sai",
         [](FalhasRoteirizadas& f, const Cena& c) { f.em(Passo::remover, c.staging, EBUSY); },
         "limpar staging: "},
        {"vaga nao vai para o staging",
         [](FalhasRoteirizadas& f, const Cena& c) { f.em(Passo::renomear, c.vaga, EIO); },
         "preparar a anterior: "},
        {"atual nao vai para a vaga",
         [](FalhasRoteirizadas& f, const Cena& c) { f.em(Passo::renomear, c.destino, EIO, 1); },
         "guardar a versão atual: "},
        {"anterior nao entra",
         [](FalhasRoteirizadas& f, const Cena& c) { f.em(Passo::renomear, c.staging, EIO, 1); },
         "instalar a versão nova: "},
        {"anterior copiada pela metade",
         [](FalhasRoteirizadas& f, const Cena& c) {
             // EXDEV is what rename reports between two file systems, and it leads to a copy
             // instead. The copy then runs out of space at one file, so the destination is left
             // half written and has to be cleared before the installed version returns.
             f.em(Passo::renomear, c.staging, EXDEV, 1);
             f.em(Passo::copiar_arquivo, c.staging / "js" / "main.js", ENOSPC);
         },
         "instalar a versão nova: copiar: "},
    };
    for (const Caso& caso : casos) {
        Cena c;
        criar_copia(c.destino, "2.0.0");
        criar_copia(c.vaga, "1.0.0");
        // Staging has to exist, or there would be nothing to remove and the first case's rule
        // would never be reached.
        fs::create_directories(c.staging);
        const Arvore v2 = arvore(c.destino);
        const Arvore v1 = arvore(c.vaga);
        // New for each case, since the match counts live in the rules and a used one would no
        // longer fire on its first match.
        FalhasRoteirizadas f;
        // A file system that cannot exchange two folders, where every step is its own.
        f.em(
            Passo::trocar, [](const fs::path&) { return true; }, EINVAL);
        caso.falhar(f, c);
        auto r = restaurar_anterior(bundle, f);
        ASSERT_FALSE(r) << caso.nome;
        EXPECT_TRUE(r.error().starts_with(caso.comeco)) << caso.nome << ": " << r.error();
        EXPECT_EQ(arvore(c.destino), v2) << caso.nome;
        EXPECT_EQ(arvore(c.vaga), v1) << caso.nome;
        EXPECT_TRUE(nomes_em(c.travas).empty()) << caso.nome;
        // The folder that holds the slots contains this one and nothing else, so no temporary name
        // stays behind.
        EXPECT_EQ(nomes_em(c.vaga.parent_path()), std::vector<std::string>{bundle}) << caso.nome;
    }
}

// Follows one uninstall through files, records, locks and gate, then undoes it with a roll back.
TEST(Desinstalar, CopiaEAntigaVaoCadaUmaParaASuaVaga) {
    Cena c;
    Servicos s;
    PortaoOperacao portao;
    criar_copia(c.destino, "2.0.0");
    criar_copia(c.extensoes / antigo, "0.5.0");
    // Two of the records share the bundle under different slugs. Both must go, since records are
    // matched by bundle id; matching by the slug "painel" would leave "painel-free" behind.
    gravar_conferencias({registro("painel", bundle, "2.0.0"),
                         registro("outro", "com.vantorell.outro", "1"),
                         registro("painel-free", bundle, "2.0.0")});
    const Arvore atual = arvore(c.destino);
    ASSERT_TRUE(desinstalar(portao, "painel", s.get()));
    EXPECT_FALSE(fs::exists(c.destino));
    EXPECT_FALSE(fs::exists(c.extensoes / antigo));
    EXPECT_EQ(arvore(c.vaga), atual);
    // The older copy goes to the slot of its own id, so it does not overwrite the current copy in
    // `c.vaga`.
    EXPECT_EQ(versao_da_copia(vaga_anterior(antigo)), "0.5.0");
    // The post-install check must not bring the uninstalled version back later.
    EXPECT_EQ(ler_conferencias(),
              (std::vector<Conferencia>{registro("outro", "com.vantorell.outro", "1")}));
    EXPECT_TRUE(nomes_em(c.travas).empty());
    EXPECT_TRUE(portao.tentar()); // the gate was given back
    // And the roll back puts it back in place.
    ASSERT_TRUE(voltar_versao(portao, "painel", s.get()));
    EXPECT_EQ(arvore(c.destino), atual);
}

// A copy under an older id alone is enough to count as installed. The slot of the current id must
// not be created, since no current copy was there to keep.
TEST(Desinstalar, SoAAntigaPresenteERetirada) {
    Cena c;
    Servicos s;
    PortaoOperacao portao;
    criar_copia(c.extensoes / antigo, "0.5.0");
    ASSERT_TRUE(desinstalar(portao, "painel", s.get()));
    EXPECT_EQ(versao_da_copia(vaga_anterior(antigo)), "0.5.0");
    EXPECT_FALSE(fs::exists(c.vaga));
}

// `Servicos` does not know either slug, so the bundle id comes from the slug: "ostrel-free" loses
// its "-free" and gives com.vantorell.ostrel, while "meu-painel" is kept whole.
TEST(Desinstalar, SemCatalogoUsaOBundleDoSlug) {
    struct Caso {
        const char* slug;
        const char* bundle;
    };
    // The second id is one the list derives from a folder but the panels' lock cannot name:
    // its copy is retired all the same, without a lock file.
    for (const Caso caso : {Caso{"ostrel-free", "com.vantorell.ostrel"},
                            Caso{"meu-painel", "com.vantorell.meu-painel"}}) {
        SCOPED_TRACE(caso.slug);
        Cena c;
        Servicos s;
        PortaoOperacao portao;
        const fs::path copia = c.extensoes / caso.bundle;
        criar_copia(copia, "3.0.0", caso.bundle);
        const Arvore antes = arvore(copia);
        auto r = desinstalar(portao, caso.slug, s.get());
        ASSERT_TRUE(r) << r.error().mensagem;
        EXPECT_FALSE(fs::exists(copia));
        EXPECT_EQ(arvore(vaga_anterior(caso.bundle)), antes);
        EXPECT_TRUE(nomes_em(c.travas).empty());
        EXPECT_TRUE(portao.tentar());
    }
}

// Every refusal leaves the files, the records and the lock folder as they were, and gives
// the gate back.
TEST(Desinstalar, RecusasNaoMexemEmNada) {
    ProcessoFilho outro({"/bin/sleep", "60"});
    struct Caso {
        const char* nome;
        std::string slug;
        // Receives the gate as well, so that a case can occupy it before the call.
        std::function<void(Cena&, Servicos&, PortaoOperacao&)> preparar;
        std::string texto;
        std::optional<std::string> codigo;
    };
    const std::string ausente = "a extensão não está instalada nesta pasta";
    // Holds the gate's permit beyond the end of the `preparar` that took it; as a local in there
    // it would be released before `desinstalar` runs. It is declared before the cases because one
    // of them captures it by reference.
    std::optional<PermissaoOperacao> ocupado;
    const std::vector<Caso> casos = {
        {"nada instalado", "painel", [](Cena&, Servicos&, PortaoOperacao&) {}, ausente, {}},
        {"so um link de id antigo",
         "painel",
         [](Cena& c, Servicos&, PortaoOperacao&) {
             // A link under the older id is not a copy to retire, so the answer is the same as
             // with nothing installed, and the link stays.
             criar_copia(c.home.caminho() / "dev", "1", antigo);
             fs::create_directories(c.extensoes);
             fs::create_symlink(c.home.caminho() / "dev", c.extensoes / antigo);
         },
         ausente,
         {}},
        {"link de desenvolvimento",
         "painel",
         [](Cena& c, Servicos&, PortaoOperacao&) {
             // A real copy under the older id is present too. The refusal over the link must come
             // before that copy is moved, or the comparison below would show it.
             criar_copia(c.home.caminho() / "dev", "1", bundle);
             criar_copia(c.extensoes / antigo, "0.5.0");
             fs::create_symlink(c.home.caminho() / "dev", c.destino);
         },
         "com.vantorell.painel é um link (instalação de desenvolvimento); o app não mexe nela",
         {}},
        {"premiere aberto", "painel",
         [](Cena& c, Servicos& s, PortaoOperacao&) {
             criar_copia(c.destino, "2.0.0");
             // The host check reads this flag when it is called, so setting it here is enough.
             s.host = true;
         },
         "Feche o Premiere e o After Effects antes (Adobe Premiere Pro 2025 aberto).",
         "host_aberto"},
        {"outra operacao",
         "painel",
         [&ocupado](Cena& c, Servicos&, PortaoOperacao& p) {
             criar_copia(c.destino, "2.0.0");
             // Takes the one permit, so the uninstall finds the gate closed.
             ocupado = p.tentar();
         },
         "Outra operação está em andamento.",
         {}},
        {"slug ruim",
         "Painel",
         [](Cena& c, Servicos&, PortaoOperacao&) { criar_copia(c.destino, "2.0.0"); },
         "Produto inválido.",
         {}},
        {"painel trocando agora",
         "painel",
         [&outro](Cena& c, Servicos&, PortaoOperacao&) {
             criar_copia(c.destino, "2.0.0");
             travar_por_outro(c, outro);
         },
         std::string(dono_vivo),
         {}},
    };
    for (const Caso& caso : casos) {
        Cena c;
        Servicos s;
        PortaoOperacao portao;
        // Written before the snapshot and for the same bundle, so each case has a record that a
        // refusal could wrongly drop.
        gravar_conferencias({registro("painel", bundle, "2.0.0")});
        caso.preparar(c, s, portao);
        const Arvore antes = c.tudo();
        auto r = desinstalar(portao, caso.slug, s.get());
        ASSERT_FALSE(r) << caso.nome;
        EXPECT_EQ(r.error().mensagem, caso.texto) << caso.nome;
        EXPECT_EQ(r.error().codigo, caso.codigo) << caso.nome;
        EXPECT_EQ(c.tudo(), antes) << caso.nome;
        // Only the case that occupied the gate gets here. Emptying the permit releases it before
        // this round's gate goes away, and lets the rounds that follow check the gate again.
        if (ocupado) {
            ocupado.reset();
        } else {
            EXPECT_TRUE(portao.tentar()) << caso.nome;
        }
    }
}

// A failure on one older copy must not end the uninstall: the next one is still tried, and both
// errors reach the user in one message.
TEST(Desinstalar, FalhasDasAntigasSaoJuntadas) {
    Cena c;
    Servicos s;
    s.com_antigo = false;
    PortaoOperacao portao;
    const std::string a1 = "com.vantorell.velhaum";
    const std::string a2 = "com.vantorell.velhadois";
    ServicosDesfazer servicos = s.get();
    // Replaces the lookup with one that answers for any slug and lists two older ids. It captures
    // the ids by reference, so they must outlive the call.
    servicos.buscar_item = [&](std::string_view) -> std::optional<ExtensaoCatalogo> {
        ExtensaoCatalogo item;
        item.bundle = bundle;
        item.antigos = {a1, a2};
        return item;
    };
    criar_copia(c.destino, "2.0.0");
    criar_copia(c.extensoes / a1, "1");
    criar_copia(c.extensoes / a2, "1");
    FalhasRoteirizadas f;
    // Each older copy fails with a different error, so the message shows whether every id is
    // paired with its own cause.
    f.em(Passo::renomear, c.extensoes / a1, EIO);
    f.em(Passo::renomear, c.extensoes / a2, EBUSY);
    auto r = desinstalar(portao, "painel", servicos, f);
    ASSERT_FALSE(r);
    // The ids come in the catalog's order, each with its cause, joined by "; " inside one pair of
    // parentheses.
    EXPECT_EQ(r.error().mensagem, "Não deu para remover a cópia antiga (" + a1 + ": " +
                                      texto_do_erro(EIO) + "; " + a2 + ": " + texto_do_erro(EBUSY) +
                                      ").");
    EXPECT_FALSE(r.error().codigo);
    EXPECT_EQ(versao_da_copia(c.vaga), "2.0.0"); // the moves that succeeded stay
    EXPECT_TRUE(fs::exists(c.extensoes / a1));
    EXPECT_TRUE(fs::exists(c.extensoes / a2));
}

// A roll back drops the bundle's records just as an uninstall does, again by bundle id, so
// "painel-free" goes along with "painel" and the other bundle's record stays.
TEST(VoltarVersao, EsqueceOsRegistrosDoBundle) {
    Cena c;
    Servicos s;
    PortaoOperacao portao;
    criar_copia(c.destino, "2.0.0");
    criar_copia(c.vaga, "1.0.0");
    gravar_conferencias({registro("painel", bundle, "2.0.0"),
                         registro("outro", "com.vantorell.outro", "1"),
                         registro("painel-free", bundle, "2.0.0")});
    ASSERT_TRUE(voltar_versao(portao, "painel", s.get()));
    // The versions have changed places: the one that was installed is now in the slot and can be
    // brought back the same way.
    EXPECT_EQ(versao_da_copia(c.destino), "1.0.0");
    EXPECT_EQ(versao_da_copia(c.vaga), "2.0.0");
    EXPECT_EQ(ler_conferencias(),
              (std::vector<Conferencia>{registro("outro", "com.vantorell.outro", "1")}));
    EXPECT_TRUE(portao.tentar());
}

// A copy the list derives from a folder whose id the panels' lock cannot name: what its
// uninstall kept comes back by a roll back, without a lock file, like any other.
TEST(VoltarVersao, DesfazODesinstalarDeUmaCopiaQueATravaNaoNomeia) {
    constexpr const char* derivado = "com.vantorell.meu-painel";
    Cena c;
    Servicos s;
    PortaoOperacao portao;
    const fs::path copia = c.extensoes / derivado;
    criar_copia(copia, "3.0.0", derivado);
    const Arvore instalada = arvore(copia);
    ASSERT_TRUE(desinstalar(portao, "meu-painel", s.get()));
    // An ASSERT, because the roll back below proves nothing if the copy never left its place.
    ASSERT_FALSE(fs::exists(copia));
    auto r = voltar_versao(portao, "meu-painel", s.get());
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(arvore(copia), instalada);
    // Nothing was installed when the roll back ran, so the slot is left absent.
    EXPECT_FALSE(fs::exists(vaga_anterior(derivado)));
    EXPECT_TRUE(nomes_em(c.travas).empty());
    EXPECT_TRUE(portao.tentar());
    // Ids that are no slug's stay refused before any path is built.
    for (const char* ruim :
         {"com.vantorell.Meu-painel", "com.vantorell.meu/../x", "com.vantorell."}) {
        // The three ids have, in turn, a capital letter, path parts that would climb out of the
        // folder, and nothing after the prefix. The hyphen accepted above does not widen the rule
        // to these.
        auto recusa = restaurar_anterior(ruim);
        ASSERT_FALSE(recusa) << ruim;
        EXPECT_EQ(recusa.error(), "produto inválido") << ruim;
    }
}

// The record describes the installed copy, which stays when there is nothing to roll back to.
// Records may therefore be dropped only once the exchange has succeeded.
TEST(VoltarVersao, SemAnteriorNaoTocaNosRegistros) {
    Cena c;
    Servicos s;
    PortaoOperacao portao;
    criar_copia(c.destino, "2.0.0");
    gravar_conferencias({registro("painel", bundle, "2.0.0")});
    const Arvore antes = c.tudo();
    auto r = voltar_versao(portao, "painel", s.get());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem, "não há versão anterior guardada");
    EXPECT_FALSE(r.error().codigo);
    EXPECT_EQ(c.tudo(), antes);
    EXPECT_TRUE(portao.tentar());
}

} // namespace
} // namespace vantorell
