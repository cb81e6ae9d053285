#include "apoio/home_temporario.hpp"
#include "apoio_pastas.hpp"
#include "local/guarda.hpp"
#include "painel/pasta_do_app.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::arvore;
using teste::Arvore;
using teste::criar_copia;
using teste::escrever_arquivo;
using teste::FalhasRoteirizadas;
using teste::HomeTemporario;
using teste::nomes_em;
using teste::PastaTemporaria;
using teste::versao_da_copia;

constexpr const char* bundle = "com.vantorell.painel";

struct Cena {
    PastaTemporaria raiz;
    fs::path pasta = raiz.caminho() / "Adobe" / "CEP" / "extensions";
    fs::path guarda = raiz.caminho() / "Adobe" / "CEP" / "vantorell-anterior";
};

TEST(GuardarCopiasExternas, NadaDoBundleNaoCriaAGuarda) {
    Cena c;
    criar_copia(c.pasta / "com.vantorell.outro", "1");
    criar_copia(c.pasta / "painel-dev", "1", "com.vantorell.outro");
    auto r = guardar_copias_externas(c.pasta, "usuario", bundle, c.guarda, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0U);
    EXPECT_FALSE(fs::exists(c.guarda));
    // A folder that cannot be listed has no copies either.
    r = guardar_copias_externas(c.raiz.caminho() / "nada", "comum", bundle, c.guarda, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0U);
}

TEST(GuardarCopiasExternas, CopiaDoAppFicaQuandoPedido) {
    for (const bool pular : {true, false}) {
        Cena c;
        // The app's copy: its folder is the bundle id, whatever the letter case.
        const fs::path do_app = c.pasta / "COM.vantorell.PAINEL";
        criar_copia(do_app, "2.0.0", bundle);
        criar_copia(c.pasta / "painel-dev", "1.5.0", bundle);
        criar_copia(c.pasta / "com.vantorell.outro", "1");
        criar_copia(c.raiz.caminho() / "checkout", "9", bundle);
        fs::create_symlink(c.raiz.caminho() / "checkout", c.pasta / "painel-link");
        auto r = guardar_copias_externas(c.pasta, "usuario", bundle, c.guarda, pular);
        ASSERT_TRUE(r) << r.error().texto;
        EXPECT_EQ(*r, pular ? 1U : 2U);
        EXPECT_EQ(versao_da_copia(c.guarda / "painel-dev"), "1.5.0");
        EXPECT_EQ(fs::exists(do_app), pular);
        EXPECT_EQ(fs::exists(c.guarda / "COM.vantorell.PAINEL"), !pular);
        EXPECT_TRUE(fs::is_symlink(c.pasta / "painel-link"));
        EXPECT_TRUE(fs::exists(c.pasta / "com.vantorell.outro"));
        EXPECT_EQ(versao_da_copia(c.raiz.caminho() / "checkout"), "9");
    }
}

TEST(GuardarCopiasExternas, SubstituiAEntradaDeMesmoNomeSemSobras) {
    Cena c;
    criar_copia(c.pasta / "painel-dev", "2", bundle);
    criar_copia(c.guarda / "painel-dev", "1", bundle);
    escrever_arquivo(c.guarda / "painel-dev" / "so-na-velha", "x");
    criar_copia(c.guarda / "outra", "1", bundle);
    const Arvore nova = arvore(c.pasta / "painel-dev");
    auto r = guardar_copias_externas(c.pasta, "usuario", bundle, c.guarda, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 1U);
    EXPECT_EQ(arvore(c.guarda / "painel-dev"), nova);
    EXPECT_EQ(nomes_em(c.guarda), (std::vector<std::string>{"outra", "painel-dev"}));
}

// A failed move leaves the copy where it was and the older guarded copy of that name back
// in the guard: nothing of either is lost.
TEST(GuardarCopiasExternas, FalhaDevolveAGuardaAnterior) {
    struct Caso {
        const char* nome;
        std::function<void(FalhasRoteirizadas&, const Cena&)> falhar;
        FalhaDaGuarda::Tipo tipo;
        std::string comeco;
    };
    const std::vector<Caso> casos = {
        {"em uso (32)",
         [](FalhasRoteirizadas& f, const Cena& c) {
             f.em(Passo::renomear, c.pasta / "painel-dev", 32);
         },
         FalhaDaGuarda::Tipo::em_uso, ""},
        {"em uso (33)",
         [](FalhasRoteirizadas& f, const Cena& c) {
             f.em(Passo::renomear, c.pasta / "painel-dev", 33);
         },
         FalhaDaGuarda::Tipo::em_uso, ""},
        {"copia entre volumes falha",
         [](FalhasRoteirizadas& f, const Cena& c) {
             f.em(Passo::renomear, c.pasta / "painel-dev", EXDEV);
             f.em(Passo::copiar_arquivo, c.pasta / "painel-dev" / "js" / "main.js", EIO);
         },
         FalhaDaGuarda::Tipo::mensagem, "copiar: "},
        {"guarda anterior nao sai",
         [](FalhasRoteirizadas& f, const Cena& c) {
             f.em(Passo::renomear, c.guarda / "painel-dev", EBUSY);
         },
         FalhaDaGuarda::Tipo::mensagem, "limpar a guarda anterior: "},
    };
    for (const Caso& caso : casos) {
        Cena c;
        criar_copia(c.pasta / "painel-dev", "2", bundle);
        criar_copia(c.guarda / "painel-dev", "1", bundle);
        const Arvore antes = arvore(c.raiz.caminho());
        FalhasRoteirizadas f;
        caso.falhar(f, c);
        auto r = guardar_copias_externas(c.pasta, "usuario", bundle, c.guarda, true, f);
        ASSERT_FALSE(r) << caso.nome;
        EXPECT_EQ(r.error().tipo, caso.tipo) << caso.nome;
        EXPECT_TRUE(r.error().texto.starts_with(caso.comeco))
            << caso.nome << ": " << r.error().texto;
        EXPECT_EQ(arvore(c.raiz.caminho()), antes) << caso.nome;
    }
}

// Across volumes the copy is rebuilt in the guard from open folders: its links come over as
// links, what they point at stays as it was, and nothing hidden is left at either end.
TEST(GuardarCopiasExternas, EntreVolumesCopiaSemSeguirLinks) {
    struct stat shm {};
    struct stat tmp {};
    const bool outro_volume = ::stat("/dev/shm", &shm) == 0 &&
                              ::stat(fs::temp_directory_path().c_str(), &tmp) == 0 &&
                              shm.st_dev != tmp.st_dev;
    for (const bool de_verdade : {false, true}) {
        if (de_verdade && !outro_volume) {
            continue; // no second volume here: the injected one above stands in
        }
        Cena c;
        fs::path pasta = c.pasta;
        if (de_verdade) {
            std::string modelo = "/dev/shm/vantorell-guarda-XXXXXX";
            ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
            pasta = fs::path(modelo) / "extensions";
        }
        const fs::path fora = c.raiz.caminho() / "fora";
        escrever_arquivo(fora / "f", "intocado");
        criar_copia(pasta / "painel-dev", "2", bundle);
        fs::create_directory_symlink(fora, pasta / "painel-dev" / "para-fora");
        fs::create_symlink(fora / "f", pasta / "painel-dev" / "arquivo-de-fora");
        const Arvore copia = arvore(pasta / "painel-dev");
        const Arvore de_fora = arvore(fora);
        FalhasRoteirizadas f;
        if (!de_verdade) {
            f.em(Passo::renomear, pasta / "painel-dev", EXDEV, 1); // the move itself only
        }
        auto r = guardar_copias_externas(pasta, "usuario", bundle, c.guarda, true, f);
        ASSERT_TRUE(r) << r.error().texto;
        EXPECT_EQ(*r, 1U);
        EXPECT_EQ(arvore(c.guarda / "painel-dev"), copia) << de_verdade;
        EXPECT_EQ(nomes_em(c.guarda), std::vector<std::string>{"painel-dev"});
        EXPECT_TRUE(nomes_em(pasta).empty()) << de_verdade;
        EXPECT_EQ(arvore(fora), de_fora);
        if (de_verdade) {
            fs::remove_all(pasta.parent_path());
        }
    }
}

// Whoever may rename in the extensions folder puts another folder (another maker's, which
// they could not delete) at the copy's name right before the move: that folder goes back to
// the name, the copy stays where it is now, the older guarded copy stays in the guard, and the
// run fails. On one volume the rename is checked after the move; across volumes, the rename
// of the source to be deleted.
TEST(GuardarCopiasExternas, PastaTrocadaNaHoraVolta) {
    for (const bool entre_volumes : {false, true}) {
        SCOPED_TRACE(entre_volumes ? "entre volumes" : "no mesmo volume");
        Cena c;
        const fs::path nossa = c.pasta / "painel-dev";
        const fs::path dela = c.pasta / "com.outro.coisa";
        criar_copia(nossa, "2", bundle);
        criar_copia(dela, "7", "com.outro.coisa");
        criar_copia(c.guarda / "painel-dev", "1", bundle);
        const Arvore a = arvore(nossa);
        const Arvore outra = arvore(dela);
        const Arvore velha = arvore(c.guarda / "painel-dev");
        FalhasRoteirizadas f;
        bool trocada = false;
        // The exchange happens at the rename that takes the source away from its name.
        const int vez = entre_volumes ? 2 : 1;
        int vistos = 0;
        f.em(
            Passo::renomear,
            [&](const fs::path& p) {
                if (p == nossa && ++vistos == vez && !trocada) {
                    trocada = trocar_de_lugar(nossa, dela) == std::error_code{};
                }
                return false;
            },
            0);
        if (entre_volumes) {
            f.em(Passo::renomear, nossa, EXDEV, 1);
        }
        auto r = guardar_copias_externas(c.pasta, "usuario", bundle, c.guarda, true, f);
        ASSERT_TRUE(trocada);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().tipo, FalhaDaGuarda::Tipo::mensagem);
        EXPECT_EQ(r.error().texto,
                  "a pasta " + nossa.string() + " foi trocada por outra enquanto era movida");
        EXPECT_EQ(arvore(nossa), outra);
        EXPECT_EQ(arvore(dela), a);
        EXPECT_EQ(arvore(c.guarda / "painel-dev"), velha);
        EXPECT_EQ(nomes_em(c.guarda), std::vector<std::string>{"painel-dev"});
        EXPECT_EQ(nomes_em(c.pasta), (std::vector<std::string>{"com.outro.coisa", "painel-dev"}));
    }
}

// Across volumes the source goes to a hidden name to be deleted; whoever may rename in the
// extensions folder puts another maker's folder at that name before the delete: the delete
// goes through the folder checked, so the other folder keeps all it holds.
TEST(GuardarCopiasExternas, EntreVolumesNaoApagaOQueTomouONomeDoLixo) {
    Cena c;
    const fs::path nossa = c.pasta / "painel-dev";
    const fs::path dela = c.pasta / "com.outro.coisa";
    criar_copia(nossa, "2", bundle);
    criar_copia(dela, "7", "com.outro.coisa");
    const Arvore a = arvore(nossa);
    const Arvore outra = arvore(dela);
    FalhasRoteirizadas f;
    f.em(Passo::renomear, nossa, EXDEV, 1);
    fs::path lixo;
    f.em(
        Passo::remover,
        [&](const fs::path& p) {
            if (lixo.empty() && p.filename().string().starts_with(".painel-dev.removendo-")) {
                lixo = p;
                EXPECT_EQ(trocar_de_lugar(p, dela), std::error_code{});
            }
            return false;
        },
        0);
    auto r = guardar_copias_externas(c.pasta, "comum", bundle, c.guarda, false, f);
    ASSERT_FALSE(lixo.empty());
    ASSERT_TRUE(r) << r.error().texto;
    EXPECT_EQ(arvore(c.guarda / "painel-dev"), a);
    EXPECT_EQ(arvore(lixo), outra);
}

// In the administrator's guard, an entry at the copy's name that is no copy of the maker's (a
// run that died left it unchecked) is never replaced: the withdraw fails, nothing moves.
TEST(GuardarCopiasExternas, GuardaComOutraCoisaNoNomeNaoSubstitui) {
    Cena c;
    criar_copia(c.pasta / "painel-dev", "2", bundle);
    criar_copia(c.guarda / "painel-dev", "7", "com.outro.coisa");
    fs::permissions(c.guarda, fs::perms::owner_all);
    const Arvore antes = arvore(c.raiz.caminho());
    auto r = guardar_copias_externas(c.pasta, "comum", bundle, c.guarda, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto, "limpar a guarda anterior: " + texto_do_erro(EEXIST));
    EXPECT_EQ(arvore(c.raiz.caminho()), antes);
}

// The name read was taken by a folder that holds no copy of the bundle by the time of the
// move: nothing moves, and the run fails rather than say it did its job.
TEST(GuardarCopiasExternas, NomeQueJaNaoEDaCopiaNaoMove) {
    Cena c;
    criar_copia(c.pasta / "painel-dev", "2", bundle);
    criar_copia(c.pasta / "com.outro.coisa", "7", "com.outro.coisa");
    const auto copias = listar_copias_instaladas(c.pasta, "usuario");
    ASSERT_EQ(trocar_de_lugar(c.pasta / "painel-dev", c.pasta / "com.outro.coisa"),
              std::error_code{});
    const Arvore antes = arvore(c.raiz.caminho());
    auto extensoes = abrir_pasta(c.pasta);
    auto pai = abrir_pasta(c.guarda.parent_path());
    ASSERT_TRUE(extensoes && pai);
    const PastasDaGuarda pastas{*extensoes, c.pasta, *pai, "vantorell-anterior", c.guarda};
    auto r = guardar_copias_externas_em(pastas, copias, "usuario", bundle, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tipo, FalhaDaGuarda::Tipo::mensagem);
    EXPECT_EQ(arvore(c.raiz.caminho()), antes);
}

// What runs that were killed left: an older guarded copy moved aside with nothing in its
// place goes back under its name (the next run of any bundle), and is deleted only where a
// copy took its place; the part of a copy that was being deleted across volumes is never
// listed nor guarded, and goes.
TEST(GuardarCopiasExternas, SobrasDeRunsMortos) {
    const std::string morto = std::to_string(teste::pid_morto());
    const auto oculto = [&](const std::string& nome, const std::string& marca) {
        return "." + nome + "." + marca + "-" + morto + "-0123456789abcdef";
    };
    {
        Cena c;
        criar_copia(c.pasta / "com.vantorell.outro", "3", "com.vantorell.outro");
        criar_copia(c.guarda / oculto("painel-dev", "anterior"), "1", bundle);
        const Arvore velha = arvore(c.guarda / oculto("painel-dev", "anterior"));
        auto r = guardar_copias_externas(c.pasta, "comum", "com.vantorell.outro", c.guarda, false);
        ASSERT_TRUE(r) << r.error().texto;
        EXPECT_EQ(arvore(c.guarda / "painel-dev"), velha);
        EXPECT_EQ(nomes_em(c.guarda),
                  (std::vector<std::string>{"com.vantorell.outro", "painel-dev"}));
    }
    {
        Cena c;
        criar_copia(c.guarda / "painel-dev", "2", bundle);
        criar_copia(c.guarda / oculto("painel-dev", "anterior"), "1", bundle);
        const Arvore nova = arvore(c.guarda / "painel-dev");
        auto r = guardar_copias_externas(c.pasta, "comum", bundle, c.guarda, false);
        ASSERT_TRUE(r);
        EXPECT_EQ(arvore(c.guarda / "painel-dev"), nova);
        EXPECT_EQ(nomes_em(c.guarda), std::vector<std::string>{"painel-dev"});
    }
    {
        Cena c;
        const std::string fragmento = oculto("painel-dev", "removendo");
        criar_copia(c.pasta / fragmento, "2", bundle);
        criar_copia(c.pasta / "com.vantorell.outro", "3", "com.vantorell.outro");
        const auto vistas = listar_copias_instaladas(c.pasta, "comum");
        ASSERT_EQ(vistas.size(), 1U);
        EXPECT_EQ(vistas[0].pasta, "com.vantorell.outro");
        auto r = guardar_copias_externas(c.pasta, "comum", bundle, c.guarda, false);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, 0U);
        EXPECT_FALSE(fs::exists(c.guarda));
        EXPECT_EQ(nomes_em(c.pasta), std::vector<std::string>{"com.vantorell.outro"});
        // Where others may write the folder, anyone could have given a folder that name: it
        // stays, neither listed nor guarded.
        criar_copia(c.pasta / fragmento, "2", bundle);
        fs::permissions(c.pasta, fs::perms(0777));
        r = guardar_copias_externas(c.pasta, "comum", bundle, c.guarda, false);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, 0U);
        EXPECT_FALSE(fs::exists(c.guarda));
        EXPECT_EQ(nomes_em(c.pasta), (std::vector<std::string>{fragmento, "com.vantorell.outro"}));
    }
}

TEST(GuardarCopiasExternas, PrimeiraFalhaParaEAsMovidasFicam) {
    Cena c;
    criar_copia(c.pasta / "a-dev", "1", bundle);
    criar_copia(c.pasta / "b-dev", "1", bundle);
    FalhasRoteirizadas f;
    f.em(Passo::renomear, c.pasta / "b-dev", 32);
    auto r = guardar_copias_externas(c.pasta, "usuario", bundle, c.guarda, true, f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tipo, FalhaDaGuarda::Tipo::em_uso);
    EXPECT_TRUE(fs::exists(c.guarda / "a-dev"));
    EXPECT_TRUE(fs::exists(c.pasta / "b-dev"));
}

TEST(GuardarCopiasExternas, GuardaQueNaoServe) {
    {
        // A link in the guard's place: nothing moves through it, nothing reaches its target.
        Cena c;
        criar_copia(c.pasta / "painel-dev", "2", bundle);
        const fs::path fora = c.raiz.caminho() / "fora";
        fs::create_directories(fora);
        fs::create_symlink(fora, c.guarda);
        const Arvore antes = arvore(c.raiz.caminho());
        auto r = guardar_copias_externas(c.pasta, "comum", bundle, c.guarda, false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().tipo, FalhaDaGuarda::Tipo::guarda_link);
        EXPECT_EQ(arvore(c.raiz.caminho()), antes);
        EXPECT_TRUE(fs::is_empty(fora));
    }
    {
        // A file where the guard's parent must be.
        PastaTemporaria raiz;
        const fs::path pasta = raiz.caminho() / "extensions";
        criar_copia(pasta / "painel-dev", "2", bundle);
        escrever_arquivo(raiz.caminho() / "arquivo", "");
        auto r = guardar_copias_externas(pasta, "usuario", bundle,
                                         raiz.caminho() / "arquivo" / "guarda", true);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().tipo, FalhaDaGuarda::Tipo::mensagem);
        EXPECT_EQ(r.error().texto, "criar a guarda: " + texto_do_erro(ENOTDIR));
        EXPECT_TRUE(fs::exists(pasta / "painel-dev"));
    }
}

// Closed to everyone but the administrator, whatever the mask.
TEST(GuardarCopiasExternas, GuardaDeTodosOsUsuariosE0700) {
    const mode_t antes = ::umask(0);
    Cena c;
    criar_copia(c.pasta / "painel-dev", "2", bundle);
    auto r = guardar_copias_externas(c.pasta, "comum", bundle, c.guarda, false);
    ::umask(antes);
    ASSERT_TRUE(r);
    struct stat st {};
    ASSERT_EQ(::lstat(c.guarda.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700U);
}

TEST(GuardarCopiasExternas, BundleInvalidoRecusadoAntes) {
    Cena c;
    criar_copia(c.pasta / "com.vantorell.Painel", "2");
    for (const char* ruim : {"com.vantorell.Painel", "com.vantorell.", "../x", ""}) {
        auto r = guardar_copias_externas(c.pasta, "usuario", ruim, c.guarda, false);
        ASSERT_FALSE(r) << ruim;
        EXPECT_EQ(r.error().tipo, FalhaDaGuarda::Tipo::mensagem);
        EXPECT_EQ(r.error().texto, "produto inválido");
    }
    EXPECT_FALSE(fs::exists(c.guarda));
}

TEST(GuardaDoUsuario, FicaNaPastaDoApp) {
    HomeTemporario home;
    EXPECT_EQ(guarda_do_usuario(), pasta_do_app() / "externas");
    EXPECT_EQ(guarda_comum("/Library/Application Support/Adobe/CEP/extensions"),
              fs::path("/Library/Application Support/Adobe/CEP/vantorell-anterior"));
}

} // namespace
} // namespace vantorell
