/*
 * Checks the moves between three places: the staged version, the installed copy in the extensions
 * folder and the slot that keeps the previous copy. A successful swap puts the staged tree in
 * place and the former copy in the slot; retiring a copy does only the second half. The tests
 * snapshot directory trees before the call and compare them afterwards, and a scripted set of
 * failures makes chosen file system steps return chosen errno values. After a refusal or a
 * failure, the whole home must equal its earlier snapshot.
 */
#include "apoio/home_temporario.hpp"
#include "apoio_pastas.hpp"
#include "local/troca.hpp"
#include "painel/pasta_do_app.hpp"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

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
using teste::nome_comeca;
using teste::nomes_em;

constexpr const char* bundle = "com.vantorell.painel";

// Members are initialised in declaration order, and that order matters: extensoes is built from
// home, and destino from extensoes. Nothing is created at these paths here, so each test lays out
// only the copies it needs.
struct Cena {
    HomeTemporario home;
    fs::path extensoes =
        home.caminho() / "Library" / "Application Support" / "Adobe" / "CEP" / "extensions";
    fs::path destino = extensoes / bundle;
    fs::path staging = pasta_do_app() / "staging" / bundle;
    fs::path vaga = vaga_anterior(bundle);

    static std::string versao(const fs::path& copia) { return teste::versao_da_copia(copia); }
    // Covers the whole home and not just the three folders, so a forgotten temporary copy anywhere
    // in it shows up as a difference.
    [[nodiscard]] Arvore tudo() const { return arvore(home.caminho()); }
};

TEST(TrocarVersao, DestinoAusenteSoMoveOStagingEDeixaAVaga) {
    Cena c;
    criar_copia(c.staging, "2.0.0");
    criar_copia(c.vaga, "0.9.0");
    // Taken before the call, because the swap leaves nothing at the staging path to compare with.
    const Arvore nova = arvore(c.staging);
    ASSERT_TRUE(trocar_versao(c.staging, c.destino, c.vaga));
    EXPECT_EQ(arvore(c.destino), nova);
    EXPECT_FALSE(fs::exists(c.staging));
    // With no installed copy to put away, the slot keeps the version it already held.
    EXPECT_EQ(Cena::versao(c.vaga), "0.9.0");
}

TEST(TrocarVersao, SobreUmaCopiaGuardaAAtualNaVagaEApagaAAntiga) {
    Cena c;
    criar_copia(c.destino, "1.0.0");
    criar_copia(c.staging, "2.0.0");
    criar_copia(c.vaga, "0.9.0");
    // A file found only in the slot's old content: if the outgoing copy were merged into the slot
    // instead of replacing it, the tree comparison below would fail.
    escrever_arquivo(c.vaga / "so-na-antiga", "x");
    const Arvore atual = arvore(c.destino);
    const Arvore nova = arvore(c.staging);
    ASSERT_TRUE(trocar_versao(c.staging, c.destino, c.vaga));
    EXPECT_EQ(arvore(c.destino), nova);
    EXPECT_EQ(arvore(c.vaga), atual);
    EXPECT_FALSE(fs::exists(c.staging));
    // The slot's older content is really gone, not kept hidden beside it.
    EXPECT_EQ(nomes_em(c.vaga.parent_path()), std::vector<std::string>{bundle});
    // No hidden working copy may stay beside the installed one either.
    EXPECT_EQ(nomes_em(c.extensoes), std::vector<std::string>{bundle});
}

TEST(TrocarVersao, DuasTrocasPelaVagaAlternamAsVersoes) {
    Cena c;
    criar_copia(c.destino, "1.0.0");
    criar_copia(c.vaga, "2.0.0");
    // Each round stages what the slot holds. Starting with 1.0.0 installed and 2.0.0 in the slot,
    // the first swap installs 2.0.0 and puts 1.0.0 in the slot; the second reverses that, and the
    // third repeats the first.
    for (const char* esperada : {"2.0.0", "1.0.0", "2.0.0"}) {
        ASSERT_TRUE(fs::exists(c.vaga));
        // rename does not create missing parents, and nothing else in this test makes the staging
        // folder.
        fs::create_directories(c.staging.parent_path());
        fs::rename(c.vaga, c.staging);
        ASSERT_TRUE(trocar_versao(c.staging, c.destino, c.vaga));
        EXPECT_EQ(Cena::versao(c.destino), esperada);
    }
}

TEST(TrocarVersao, DestinoQueNaoPodeMudarERecusadoAntesDeMoverNada) {
    struct Caso {
        fs::path nome;
        std::string texto;
    };
    // The first four rows fail on the name alone: the prefix must be complete, followed by a dot,
    // and match in case. The last two have acceptable names but are links. The byte 0xff is not
    // valid UTF-8, so the message carries U+FFFD (EF BF BD) in its place.
    const std::vector<Caso> casos = {
        {"painel", "painel não é uma extensão Vantorell"},
        {"com.vantorell", "com.vantorell não é uma extensão Vantorell"},
        {"com.vantorelx.painel", "com.vantorelx.painel não é uma extensão Vantorell"},
        {"Com.vantorell.painel", "Com.vantorell.painel não é uma extensão Vantorell"},
        {"com.vantorell.\xff", "com.vantorell.\xEF\xBF\xBD é um link (instalação de "
                               "desenvolvimento); o app não mexe nela"},
        {"com.vantorell.painel", "com.vantorell.painel é um link (instalação de "
                                 "desenvolvimento); o app não mexe nela"},
    };
    for (const Caso& caso : casos) {
        Cena c;
        criar_copia(c.staging, "2.0.0");
        criar_copia(c.vaga, "0.9.0");
        const fs::path dev = c.home.caminho() / "dev";
        criar_copia(dev, "9.9.9");
        const fs::path destino = c.extensoes / caso.nome;
        // The expected text selects the setup: only the link rows get a symlink, while the others
        // leave the destination absent, so that just the name can cause the refusal.
        if (caso.texto.find("link") != std::string::npos) {
            fs::create_directories(c.extensoes);
            fs::create_symlink(dev, destino);
        }
        // Taken after the link and its target exist; otherwise the setup itself would count as a
        // change.
        const Arvore antes = c.tudo();
        auto r = trocar_versao(c.staging, destino, c.vaga);
        ASSERT_FALSE(r) << caso.nome;
        EXPECT_EQ(r.error(), caso.texto);
        EXPECT_EQ(c.tudo(), antes) << caso.nome;
    }
    Cena c;
    // Appending an empty component leaves a path that ends in a separator and has an empty
    // filename, so the message starts with the space that would follow the name.
    auto r = trocar_versao(c.staging, c.extensoes / "", c.vaga);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), " não é uma extensão Vantorell");
}

// A swap that fails at any step leaves the installed copy as it was (never a mix), the
// slot with what it held, and the staged version where it was.
TEST(TrocarVersao, FalhaNoMeioDeixaTudoComoEstava) {
    struct Caso {
        const char* nome;
        // Receives the scene because the failing paths lie inside a temporary home that is new for
        // each case.
        std::function<void(FalhasRoteirizadas&, const Cena&)> falhar;
        // Names the step that failed; the system's own error text follows it, so only the start is
        // compared.
        std::string comeco;
    };
    const std::vector<Caso> casos = {
        {"vaga nao sai do lugar",
         [](FalhasRoteirizadas& f, const Cena& c) { f.em(Passo::renomear, c.vaga, EBUSY); },
         "limpar copia anterior: "},
        {"atual nao vai para a vaga",
         [](FalhasRoteirizadas& f, const Cena& c) { f.em(Passo::renomear, c.destino, EIO, 1); },
         "guardar a versão atual: "},
        {"atual copiada entre volumes pela metade",
         [](FalhasRoteirizadas& f, const Cena& c) {
             // EXDEV is what rename reports between file systems, and it makes the code copy
             // instead. The copy then fails on main.js with a full disk, which is why "copiar: "
             // appears in the message, and the partial copy has to be cleared away.
             f.em(Passo::renomear, c.destino, EXDEV, 1);
             f.em(Passo::copiar_arquivo, c.destino / "js" / "main.js", ENOSPC);
         },
         "guardar a versão atual: copiar: "},
        {"nova nao entra",
         [](FalhasRoteirizadas& f, const Cena& c) { f.em(Passo::renomear, c.staging, EIO); },
         "instalar a versão nova: "},
        {"nova copiada entre volumes pela metade",
         [](FalhasRoteirizadas& f, const Cena& c) {
             // The same fallback on the other half of the swap. By now the current copy is already
             // in the slot, so undoing this means bringing it back as well as removing the partial
             // new one.
             f.em(Passo::renomear, c.staging, EXDEV);
             f.em(Passo::copiar_arquivo, c.staging / "js" / "main.js", ENOSPC);
         },
         "instalar a versão nova: copiar: "},
        {"nova copiada mas nao posta no lugar",
         [](FalhasRoteirizadas& f, const Cena& c) {
             f.em(Passo::renomear, c.staging, EXDEV, 1);
             // Here the copy itself succeeds under a hidden name, and the rename that would put it
             // in place fails, so the message has no "copiar: ". The rest of that hidden name is
             // not known in advance, hence the match on its beginning.
             f.em(Passo::renomear, nome_comeca(".com.vantorell.painel.copia-"), EIO);
         },
         "instalar a versão nova: "},
    };
    for (const Caso& caso : casos) {
        Cena c;
        criar_copia(c.destino, "1.0.0");
        criar_copia(c.staging, "2.0.0");
        criar_copia(c.vaga, "0.9.0");
        // The snapshot covers all three copies, so one comparison checks the installed version,
        // the slot and staging together.
        const Arvore antes = c.tudo();
        FalhasRoteirizadas f;
        // A file system that cannot exchange two folders, where every step is its own.
        f.em(
            Passo::trocar, [](const fs::path&) { return true; }, EINVAL);
        caso.falhar(f, c);
        auto r = trocar_versao(c.staging, c.destino, c.vaga, f);
        ASSERT_FALSE(r) << caso.nome;
        EXPECT_TRUE(r.error().starts_with(caso.comeco)) << caso.nome << ": " << r.error();
        EXPECT_GT(f.disparos(), 0) << caso.nome;
        EXPECT_EQ(c.tudo(), antes) << caso.nome;
    }
}

TEST(TrocarVersao, PastasQueNaoPodemSerCriadas) {
    {
        Cena c;
        criar_copia(c.staging, "2.0.0");
        escrever_arquivo(c.extensoes, ""); // a file where the extensions folder must be
        const Arvore antes = c.tudo();
        auto r = trocar_versao(c.staging, c.destino, c.vaga);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("criar pasta de extensoes: ")) << r.error();
        EXPECT_EQ(c.tudo(), antes);
    }
    {
        Cena c;
        criar_copia(c.destino, "1.0.0");
        criar_copia(c.staging, "2.0.0");
        // Unlike the extensions folder above, this failure is reported as the bare system text,
        // with no step name in front.
        escrever_arquivo(c.vaga.parent_path(), ""); // a file where "anterior" must be
        const Arvore antes = c.tudo();
        auto r = trocar_versao(c.staging, c.destino, c.vaga);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), texto_do_erro(ENOTDIR));
        EXPECT_EQ(c.tudo(), antes);
    }
}

TEST(TrocarVersao, EntreVolumesDaOMesmoResultado) {
    Cena c;
    criar_copia(c.destino, "1.0.0");
    criar_copia(c.staging, "2.0.0");
    criar_copia(c.vaga, "0.9.0");
    const Arvore atual = arvore(c.destino);
    const Arvore nova = arvore(c.staging);
    FalhasRoteirizadas f;
    // Makes a single temporary home behave like two volumes: the direct exchange is refused, and
    // then so are both plain renames, which leaves copying as the only way.
    f.em(
        Passo::trocar, [](const fs::path&) { return true; }, EXDEV);
    f.em(Passo::renomear, c.destino, EXDEV, 1);
    f.em(Passo::renomear, c.staging, EXDEV, 1);
    ASSERT_TRUE(trocar_versao(c.staging, c.destino, c.vaga, f));
    // One refused exchange, one refused rename of the installed copy and one of the staged copy; a
    // lower count would mean that a fallback was never exercised.
    EXPECT_EQ(f.disparos(), 3);
    EXPECT_EQ(arvore(c.destino), nova);
    EXPECT_EQ(arvore(c.vaga), atual);
    EXPECT_EQ(nomes_em(c.extensoes), std::vector<std::string>{bundle});
    EXPECT_EQ(nomes_em(c.vaga.parent_path()), std::vector<std::string>{bundle});
    // After a copy the source still exists, unlike after a rename, so this shows that it was
    // removed once the new version was in place.
    EXPECT_TRUE(nomes_em(c.staging.parent_path()).empty());
}

TEST(RetirarCopia, MoveParaAVagaSemApagar) {
    Cena c;
    criar_copia(c.destino, "1.0.0");
    criar_copia(c.vaga, "0.9.0");
    const Arvore atual = arvore(c.destino);
    ASSERT_TRUE(retirar_copia(c.destino, c.vaga));
    EXPECT_FALSE(fs::exists(c.destino));
    // The slot held 0.9.0; it must now be exactly the retired 1.0.0 tree, with nothing of the
    // older one.
    EXPECT_EQ(arvore(c.vaga), atual);
    EXPECT_EQ(nomes_em(c.vaga.parent_path()), std::vector<std::string>{bundle});
}

TEST(RetirarCopia, RecusasEFalhasDeixamTudoComoEstava) {
    struct Caso {
        const char* nome;
        std::function<fs::path(const Cena&)> preparar; // gives the copy to retire
        // Null in the rows that are refused before any file system failure is needed; calling an
        // empty std::function would throw, so the loop tests it first.
        std::function<void(FalhasRoteirizadas&, const Cena&)> falhar;
        std::string comeco;
    };
    const std::vector<Caso> casos = {
        {"ausente", [](const Cena& c) { return c.destino; }, nullptr,
         "a extensão não está instalada nesta pasta"},
        {"nome de fora",
         [](const Cena& c) {
             criar_copia(c.extensoes / "outra", "1");
             return c.extensoes / "outra";
         },
         nullptr, "outra não é uma extensão Vantorell"},
        {"link",
         [](const Cena& c) {
             criar_copia(c.home.caminho() / "dev", "1");
             fs::create_directories(c.extensoes);
             fs::create_symlink(c.home.caminho() / "dev", c.destino);
             return c.destino;
         },
         nullptr, "com.vantorell.painel é um link"},
        {"vaga nao sai",
         [](const Cena& c) {
             criar_copia(c.destino, "1.0.0");
             return c.destino;
         },
         [](FalhasRoteirizadas& f, const Cena& c) { f.em(Passo::renomear, c.vaga, EBUSY); },
         "limpar copia anterior: "},
        {"copia nao sai",
         [](const Cena& c) {
             criar_copia(c.destino, "1.0.0");
             return c.destino;
         },
         [](FalhasRoteirizadas& f, const Cena& c) {
             // The rename is refused as crossing volumes, and the copy that replaces it breaks on
             // the manifest. The installed copy must still be complete, so it cannot be deleted
             // before its copy has finished.
             f.em(Passo::renomear, c.destino, EXDEV);
             f.em(Passo::copiar_arquivo, c.destino / "CSXS" / "manifest.xml", EIO);
         },
         "copiar: "},
    };
    for (const Caso& caso : casos) {
        Cena c;
        criar_copia(c.vaga, "0.9.0");
        // Runs before the snapshot, since it may create the very copy or link that the call must
        // leave alone.
        const fs::path copia = caso.preparar(c);
        FalhasRoteirizadas f;
        if (caso.falhar) {
            caso.falhar(f, c);
        }
        const Arvore antes = c.tudo();
        auto r = retirar_copia(copia, c.vaga, f);
        ASSERT_FALSE(r) << caso.nome;
        EXPECT_TRUE(r.error().starts_with(caso.comeco)) << caso.nome << ": " << r.error();
        EXPECT_EQ(c.tudo(), antes) << caso.nome;
    }
}

TEST(RetirarCopiasAntigas, TentaTodasEJuntaAsFalhas) {
    Cena c;
    const std::string a = "com.vantorell.antiga";
    const std::string b = "com.vantorell.outra";
    const std::string ligada = "com.vantorell.ligada";
    const std::string ruim1 = "com.vantorell.ruim1";
    const std::string ruim2 = "com.vantorell.ruim2";
    criar_copia(c.extensoes / a, "1");
    criar_copia(c.extensoes / ruim1, "1");
    criar_copia(c.extensoes / ruim2, "1");
    criar_copia(c.destino, "3.0.0"); // the copy just installed under an id also listed as old
    criar_copia(c.home.caminho() / "dev", "1");
    fs::create_symlink(c.home.caminho() / "dev", c.extensoes / ligada);
    criar_copia(c.home.caminho() / "Library" / "com.vantorell.fora", "1");
    FalhasRoteirizadas f;
    f.em(Passo::renomear, c.extensoes / ruim1, EIO);
    f.em(Passo::renomear, c.extensoes / ruim2, EIO);
    // Ids that fail are mixed with ones that work, so stopping at the first error would leave the
    // copy of a in place. The absent b, the linked folder and the current bundle are skipped
    // without being reported, which leaves three failures out of seven ids.
    const std::vector<std::string> antigos = {
        ruim1, a, b, ligada, bundle, ruim2, "../../com.vantorell.fora"};
    const auto falhas = retirar_copias_antigas(c.extensoes, antigos, bundle, f);
    ASSERT_EQ(falhas.size(), 3U);
    // Failures come back in list order, each prefixed with the id it concerns.
    EXPECT_EQ(falhas[0], ruim1 + ": " + texto_do_erro(EIO));
    EXPECT_EQ(falhas[1], ruim2 + ": " + texto_do_erro(EIO));
    EXPECT_EQ(falhas[2], "../../com.vantorell.fora: produto inválido");
    // A retired copy goes to the slot of its own id, not to that of the bundle just installed.
    EXPECT_EQ(Cena::versao(vaga_anterior(a)), "1");
    EXPECT_FALSE(fs::exists(c.extensoes / a));
    EXPECT_FALSE(fs::exists(vaga_anterior(b)));
    EXPECT_TRUE(fs::is_symlink(c.extensoes / ligada));
    EXPECT_FALSE(fs::exists(vaga_anterior(ligada)));
    EXPECT_EQ(Cena::versao(c.destino), "3.0.0");
    // The current bundle was in the list too, but it was passed over, so its slot was never
    // filled.
    EXPECT_FALSE(fs::exists(c.vaga));
    EXPECT_TRUE(fs::exists(c.extensoes / ruim1));
    EXPECT_TRUE(fs::exists(c.extensoes / ruim2));
    EXPECT_TRUE(fs::exists(c.home.caminho() / "Library" / "com.vantorell.fora"));
}

} // namespace
} // namespace vantorell
