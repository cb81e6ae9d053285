/*
 * Exercises moving, copying and removing folder trees on a real disk, mostly by comparing
 * snapshots of whole trees taken before and after. A FalhasRoteirizadas passed to mover_pasta
 * makes chosen steps fail with a chosen errno; failing the first rename of the source with EXDEV,
 * the error rename gives across volumes, forces the copy path without a second disk. That path
 * works through hidden siblings, one for the copy and one for the source being removed. The tests
 * hold it to one rule: a failed move leaves the tree as it was, and a successful one leaves the
 * full copy at the target even if the old source could not be deleted.
 */
#include "apoio/home_temporario.hpp"
#include "apoio_pastas.hpp"
#include "local/mover.hpp"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::arvore;
using teste::Arvore;
using teste::escrever_arquivo;
using teste::FalhasRoteirizadas;
using teste::nome_comeca;
using teste::nomes_em;
using teste::PastaTemporaria;

// A tree with what a copy must keep and what it must not follow: nested folders, modes,
// a setuid bit, an empty folder, inner and outer links (the outer one to a folder outside).
void criar_arvore_rica(const fs::path& raiz, const fs::path& fora) {
    // Lies outside the tree. Tests snapshot this folder to catch an operation that went through a
    // link.
    escrever_arquivo(fora / "segredo.txt", "de fora");
    escrever_arquivo(raiz / "CSXS" / "manifest.xml", "<m/>");
    escrever_arquivo(raiz / "bin" / "exec", "#!/bin/sh\n");
    fs::permissions(raiz / "bin" / "exec", fs::perms(0755));
    escrever_arquivo(raiz / "privado", "p");
    fs::permissions(raiz / "privado", fs::perms(0600));
    escrever_arquivo(raiz / "suid", "s");
    // An ASSERT in a helper ends only the helper, so on failure the calling test goes on with a
    // partial tree.
    ASSERT_EQ(::chmod((raiz / "suid").c_str(), 04755), 0);
    fs::create_directories(raiz / "vazia");
    // Relative to bin, the link's own folder, so in a copied tree it resolves to the copy's
    // manifest.
    fs::create_symlink("../CSXS/manifest.xml", raiz / "bin" / "interno");
    fs::create_symlink(fora, raiz / "externo");
    // Dangling on purpose: the copy must recreate the link without needing its target to exist.
    fs::create_symlink("nada-aqui", raiz / "pendente");
    std::string grande(300000, 'x');
    // Puts a letter every 7 bytes, chosen by position: 0 gives 'a', 7 gives 'h', 28 gives 'c'. The
    // content is not uniform, so a lost or misplaced chunk can show in the comparison.
    for (std::size_t i = 0; i < grande.size(); i += 7) {
        grande[i] = static_cast<char>('a' + i % 26);
    }
    escrever_arquivo(raiz / "bin" / "grande", grande);
}

// The tree as a copy must reproduce it: setuid, setgid and sticky bits dropped.
Arvore sem_bits_especiais(Arvore a) {
    // The only entry made with a special bit: its mode 04755 becomes 0755, while its type and its
    // content "s" stay.
    a["suid"] = "f 0755 s";
    return a;
}

// Limited to one failure, so the plain rename fails but the later rename that sets the same folder
// aside can succeed. It returns f itself, so the call fits in an argument list.
const FalhasRoteirizadas& entre_volumes(FalhasRoteirizadas& f, const fs::path& origem) {
    f.em(Passo::renomear, origem, EXDEV, 1);
    return f;
}

TEST(MoverPasta, NoMesmoVolumeEUmRenomear) {
    PastaTemporaria t;
    criar_arvore_rica(t.caminho() / "a", t.caminho() / "fora");
    struct stat antes {};
    ASSERT_EQ(::stat((t.caminho() / "a").c_str(), &antes), 0);
    const Arvore esperada = arvore(t.caminho() / "a");
    auto r = mover_pasta(t.caminho() / "a", t.caminho() / "b");
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->sobra);
    struct stat depois {};
    ASSERT_EQ(::stat((t.caminho() / "b").c_str(), &depois), 0);
    // The same inode number shows that the folder itself moved and was not rebuilt.
    EXPECT_EQ(antes.st_ino, depois.st_ino);
    EXPECT_EQ(arvore(t.caminho() / "b"), esperada); // bits and all: nothing was copied
    EXPECT_FALSE(fs::exists(t.caminho() / "a"));
}

TEST(MoverPasta, EntreVolumesCopiaEDepoisRemove) {
    PastaTemporaria t;
    const fs::path origem = t.caminho() / "origem" / "com.vantorell.a";
    // Neither "alvo" nor "fundo" exists yet, so the move has to create the missing parents.
    const fs::path alvo = t.caminho() / "alvo" / "fundo" / "com.vantorell.a";
    criar_arvore_rica(origem, t.caminho() / "fora");
    // Taken now because the source is gone after a successful move.
    const Arvore esperada = sem_bits_especiais(arvore(origem));
    const Arvore fora = arvore(t.caminho() / "fora");
    FalhasRoteirizadas f;
    auto r = mover_pasta(origem, alvo, entre_volumes(f, origem));
    ASSERT_TRUE(r) << r.error();
    // Proves that the scripted EXDEV was really hit; otherwise the plain rename would have passed
    // and the copy path gone untested.
    EXPECT_EQ(f.disparos(), 1);
    EXPECT_FALSE(r->sobra);
    EXPECT_EQ(arvore(alvo), esperada);
    EXPECT_FALSE(fs::exists(origem));
    // Nothing hidden left beside either end, nothing followed through the outer link.
    EXPECT_EQ(nomes_em(alvo.parent_path()), std::vector<std::string>{"com.vantorell.a"});
    EXPECT_TRUE(nomes_em(origem.parent_path()).empty());
    EXPECT_EQ(arvore(t.caminho() / "fora"), fora);
    EXPECT_EQ(fs::read_symlink(alvo / "externo"), t.caminho() / "fora");
}

TEST(MoverPasta, EntreVolumesDeVerdade) {
    struct stat shm {};
    struct stat tmp {};
    // Different device numbers are what make a real rename fail with EXDEV. Without a second
    // volume the test is skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "no second volume at /dev/shm";
    }
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
    // afterwards.
    std::string modelo = "/dev/shm/vantorell-mover-XXXXXX";
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    const fs::path outro_volume = modelo;
    PastaTemporaria t;
    const fs::path origem = outro_volume / "com.vantorell.a";
    criar_arvore_rica(origem, outro_volume / "fora");
    const Arvore esperada = sem_bits_especiais(arvore(origem));
    auto r = mover_pasta(origem, t.caminho() / "com.vantorell.a");
    // EXPECT rather than ASSERT from here on, so that the remove_all at the end still runs;
    // PastaTemporaria does not cover the folder in /dev/shm.
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(arvore(t.caminho() / "com.vantorell.a"), esperada);
    EXPECT_FALSE(fs::exists(origem));
    EXPECT_EQ(nomes_em(t.caminho()), std::vector<std::string>{"com.vantorell.a"});
    fs::remove_all(outro_volume);
}

TEST(MoverPasta, NuncaMisturaComUmAlvoQueJaExiste) {
    // Runs once through the plain rename and once through the copy path, since both must refuse an
    // existing target.
    for (const bool outro_volume : {false, true}) {
        PastaTemporaria t;
        const fs::path origem = t.caminho() / "a";
        const fs::path alvo = t.caminho() / "b";
        escrever_arquivo(origem / "novo", "n");
        fs::create_directories(alvo); // empty: a plain rename would replace it
        const Arvore antes = arvore(t.caminho());
        FalhasRoteirizadas f;
        auto r = mover_pasta(origem, alvo, outro_volume ? entre_volumes(f, origem) : f);
        ASSERT_FALSE(r) << outro_volume;
        // Error 17 is EEXIST.
        EXPECT_NE(r.error().find("(os error 17)"), std::string::npos) << r.error();
        // The snapshot covers the parent folder, so a leftover hidden copy would also fail here.
        EXPECT_EQ(arvore(t.caminho()), antes) << outro_volume;
    }
}

TEST(MoverPasta, OrigemAusenteFalhaSemCriarNada) {
    PastaTemporaria t;
    auto r = mover_pasta(t.caminho() / "nada", t.caminho() / "alvo");
    ASSERT_FALSE(r);
    // Error 2 is ENOENT.
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();
    EXPECT_TRUE(nomes_em(t.caminho()).empty());
}

// Each failure of the copy path leaves the source whole and the target absent, with no
// hidden copy left behind.
TEST(MoverPasta, FalhaNaCopiaDeixaAOrigemInteira) {
    struct Caso {
        const char* nome;
        std::function<void(FalhasRoteirizadas&, const fs::path& origem, const fs::path& alvo)>
            preparar;
        std::string comeco;
    };
    const std::vector<Caso> casos = {
        {"segundo arquivo",
         [](FalhasRoteirizadas& f, const fs::path& o, const fs::path&) {
             f.em(Passo::copiar_arquivo, o / "bin" / "grande", EIO);
         },
         "copiar: "},
        {"subpasta nao criada",
         [](FalhasRoteirizadas& f, const fs::path&, const fs::path&) {
             // Matched by folder name because the copy is built under a hidden name that cannot be
             // known beforehand.
             f.em(
                 Passo::criar_pasta, [](const fs::path& p) { return p.filename() == "CSXS"; },
                 ENOSPC);
         },
         "criar "},
        {"subpasta nao lida",
         [](FalhasRoteirizadas& f, const fs::path& o, const fs::path&) {
             f.em(Passo::ler_pasta, o / "bin", EACCES);
         },
         "ler "},
        {"origem nao afastada",
         [](FalhasRoteirizadas& f, const fs::path& o, const fs::path&) {
             // Meant for the second rename of the source, the one that sets it aside; the first is
             // taken by the EXDEV rule.
             f.em(Passo::renomear, o, EBUSY);
         },
         "limpar "},
        {"copia nao posta no lugar",
         [](FalhasRoteirizadas& f, const fs::path&, const fs::path&) {
             // Fails the rename of the hidden copy to its final name, when the contents have
             // already been copied.
             f.em(Passo::renomear, nome_comeca(".com.vantorell.a.copia-"), ENOSPC);
         },
         "No space left"},
    };
    for (const Caso& c : casos) {
        PastaTemporaria t;
        const fs::path origem = t.caminho() / "o" / "com.vantorell.a";
        const fs::path alvo = t.caminho() / "a" / "com.vantorell.a";
        criar_arvore_rica(origem, t.caminho() / "fora");
        // Created before the snapshot, so that a parent folder made by the move cannot count as a
        // difference.
        fs::create_directories(alvo.parent_path());
        const Arvore antes = arvore(t.caminho());
        FalhasRoteirizadas f;
        // Added before the case's own rule, so the first rename of the source ends in EXDEV and
        // the move reaches the copy path where the other failure waits.
        f.em(Passo::renomear, origem, EXDEV, 1);
        c.preparar(f, origem, alvo);
        auto r = mover_pasta(origem, alvo, f);
        ASSERT_FALSE(r) << c.nome;
        // Most cases name the failing step; the last one gives only the errno text, which may
        // stand anywhere in the message.
        EXPECT_TRUE(r.error().starts_with(c.comeco) ||
                    r.error().find(c.comeco) != std::string::npos)
            << c.nome << ": " << r.error();
        EXPECT_EQ(arvore(t.caminho()), antes) << c.nome;
    }
}

// Once the copy is in place, failing to delete the old source no longer fails the move: the result
// is a success whose sobra says what was left.
TEST(MoverPasta, OrigemQueNaoSaiDepoisDaCopiaESobraNaoFalha) {
    PastaTemporaria t;
    const fs::path origem = t.caminho() / "o" / "com.vantorell.a";
    const fs::path alvo = t.caminho() / "a" / "com.vantorell.a";
    criar_arvore_rica(origem, t.caminho() / "fora");
    const Arvore esperada = sem_bits_especiais(arvore(origem));
    FalhasRoteirizadas f;
    f.em(Passo::renomear, origem, EXDEV, 1);
    // Targets the hidden name the source gets before deletion, so it has already left its place
    // when the error comes.
    f.em(Passo::remover, nome_comeca(".com.vantorell.a.removendo-"), EBUSY);
    auto r = mover_pasta(origem, alvo, f);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->sobra);
    // The message names the original path, not the hidden one.
    EXPECT_EQ(*r->sobra, "limpar " + origem.string() + ": " + texto_do_erro(EBUSY));
    EXPECT_EQ(arvore(alvo), esperada);
    EXPECT_FALSE(fs::exists(origem)); // its place is empty; the rest lies hidden beside it
}

TEST(MoverPasta, CopiaRecusaArquivoEspecialEDeixaTudoComoEstava) {
    PastaTemporaria t;
    const fs::path origem = t.caminho() / "com.vantorell.a";
    escrever_arquivo(origem / "a.txt", "a");
    // A pipe cannot be copied like a file, as reading it could wait forever. The copy must report
    // an error rather than skip the entry, or the move would lose it.
    ASSERT_EQ(::mkfifo((origem / "fila").c_str(), 0644), 0);
    const Arvore antes = arvore(t.caminho());
    FalhasRoteirizadas f;
    auto r = mover_pasta(origem, t.caminho() / "alvo", entre_volumes(f, origem));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("copiar: ")) << r.error();
    EXPECT_EQ(arvore(t.caminho()), antes);
}

TEST(CopiarPasta, AlvoExistenteOuOrigemQueNaoEPastaFalham) {
    PastaTemporaria t;
    escrever_arquivo(t.caminho() / "origem" / "x", "x");
    fs::create_directories(t.caminho() / "existe");
    // The target must not exist, even empty; the existing folder is reported as EEXIST and left
    // untouched.
    auto r = copiar_pasta(t.caminho() / "origem", t.caminho() / "existe");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "criar " + (t.caminho() / "existe").string() + ": " + texto_do_erro(EEXIST));
    EXPECT_TRUE(fs::is_empty(t.caminho() / "existe"));

    // A link in the source's place is not followed.
    fs::create_symlink(t.caminho() / "origem", t.caminho() / "link");
    r = copiar_pasta(t.caminho() / "link", t.caminho() / "novo");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("ler " + (t.caminho() / "link").string() + ": "))
        << r.error();
    // The target is created before the source is read, so this failure leaves an empty "novo"
    // behind. copiar_pasta does not clean up after itself here, unlike mover_pasta.
    EXPECT_TRUE(fs::is_empty(t.caminho() / "novo"));

    // A file where the target's parent must be.
    escrever_arquivo(t.caminho() / "arquivo", "");
    // The parent is a regular file, so the failure comes while creating the target, before any
    // copying.
    r = copiar_pasta(t.caminho() / "origem", t.caminho() / "arquivo" / "dentro");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("criar ")) << r.error();
}

TEST(RemoverTudo, RemoveArvoreSemSeguirLinks) {
    PastaTemporaria t;
    criar_arvore_rica(t.caminho() / "a", t.caminho() / "fora");
    // A second outward link, one level down, so that links are tested inside nested folders as
    // well as at the top.
    fs::create_symlink(t.caminho() / "fora", t.caminho() / "a" / "vazia" / "dentro");
    const Arvore fora = arvore(t.caminho() / "fora");
    ASSERT_TRUE(remover_tudo(t.caminho() / "a"));
    EXPECT_FALSE(fs::exists(t.caminho() / "a"));
    EXPECT_EQ(arvore(t.caminho() / "fora"), fora);

    // A link itself goes, never its target; an absent path is fine; a file goes.
    fs::create_symlink(t.caminho() / "fora", t.caminho() / "link");
    ASSERT_TRUE(remover_tudo(t.caminho() / "link"));
    EXPECT_FALSE(fs::is_symlink(t.caminho() / "link"));
    EXPECT_EQ(arvore(t.caminho() / "fora"), fora);
    // Absence counts as success, so a removal can be repeated without checking first.
    EXPECT_TRUE(remover_tudo(t.caminho() / "nada"));
    ASSERT_TRUE(remover_tudo(t.caminho() / "fora" / "segredo.txt"));
    EXPECT_FALSE(fs::exists(t.caminho() / "fora" / "segredo.txt"));
}

TEST(IrmaoOculto, MesmaPastaNomeOcultoEUnico) {
    // Only builds a name: /x/y does not have to exist.
    const fs::path a = irmao_oculto("/x/y/com.vantorell.a", "copia");
    const fs::path b = irmao_oculto("/x/y/com.vantorell.a", "copia");
    // Staying in the same folder matters because the later rename between the hidden and the final
    // name must not cross volumes.
    EXPECT_EQ(a.parent_path(), fs::path("/x/y"));
    EXPECT_TRUE(a.filename().string().starts_with(".com.vantorell.a.copia-" +
                                                  std::to_string(::getpid()) + "-"))
        << a;
    // Both names carry the same process id, so the part after it has to differ from call to call.
    EXPECT_NE(a, b);
}

} // namespace
} // namespace vantorell
