/*
 * Exercises the slug queue at three levels: parsing and writing its JSON text, reading and
 * changing the file, and sharing that file between processes. The state under test lives on disk,
 * as the queue file and a sibling whose name adds ".lock". Functions such as ler_fila and
 * tirar_da_fila take no path, so a test that uses them builds its HomeTemporario first; the tests
 * that pass a path work in a PastaTemporaria instead. The concurrent tests fork writers, wait for
 * each one to end and only then compare the file with the expected list.
 */
#include "apoio/home_temporario.hpp"
#include "apoio/juntar.hpp"
#include "apoio/processo_filho.hpp"
#include "efeitos/entrada.hpp"
#include "painel/fila.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantorell {
namespace {

using teste::escrever_arquivo;
using teste::HomeTemporario;
using teste::ler_arquivo;
using teste::PastaTemporaria;
using Slugs = std::vector<std::string>;

TEST(Fila, LeituraDoTexto) {
    struct Caso {
        std::string texto;
        Slugs slugs;
    };
    // Two kinds of bad input differ. A string that is not a valid slug is dropped alone, so "ABC"
    // and "a b" go while "abc" and "d-2" stay in order. A non-string element, a root that is not
    // an array, a byte order mark, trailing text or invalid UTF-8 empties the whole result, even
    // when a good "a" came first. Escapes are decoded before the slug check, and duplicates are
    // kept.
    const std::vector<Caso> casos = {
        {R"(["abc","ABC","a b","d-2"])", {"abc", "d-2"}},
        {" \t\r\n[\"a\" , \"b\"]\n ", {"a", "b"}},
        {R"(["a","a"])", {"a", "a"}},
        {R"(["\u0061\u002d1"])", {"a-1"}},
        {R"(["a\/b","a.b",""])", {}},
        {"[]", {}},
        {R"(["a",1])", {}},
        {R"(["a",null])", {}},
        {R"(["a",["b"]])", {}},
        {R"({"a":"b"})", {}},
        {R"("abc")", {}},
        {"\xEF\xBB\xBF[\"a\"]", {}},
        {R"(["a"] x)", {}},
        {R"(["a"][])", {}},
        {R"(["a")", {}},
        {"", {}},
        {"   ", {}},
        {"[\"a\",\"\xFF\"]", {}},
        {"[\"a\"]\xFF", {}},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(slugs_do_texto(c.texto), c.slugs) << c.texto;
    }
}

TEST(Fila, EscritaCompacta) {
    EXPECT_EQ(texto_dos_slugs({}), "[]");
    // Order and duplicates survive writing; removing repeats is not the writer's job.
    EXPECT_EQ(texto_dos_slugs({"a", "b-2", "a"}), R"(["a","b-2","a"])");
}

TEST(Fila, ArquivoAusenteOuIlegivel) {
    HomeTemporario home;
    // Reading reports no error: an absent file and an unreadable one both look like an empty
    // queue.
    EXPECT_EQ(ler_fila(), Slugs{});
    std::filesystem::create_directories(arquivo_da_fila()); // a folder in the file's place
    EXPECT_EQ(ler_fila(), Slugs{});
}

TEST(Fila, GravarELer) {
    HomeTemporario home;
    ASSERT_TRUE(gravar_lista_de_slugs(arquivo_da_fila(), {"x", "y"}));
    EXPECT_EQ(ler_arquivo(arquivo_da_fila()), R"(["x","y"])");
    EXPECT_EQ(ler_fila(), (Slugs{"x", "y"}));
}

TEST(Fila, TirarRemoveTodasAsOcorrencias) {
    HomeTemporario home;
    escrever_arquivo(arquivo_da_fila(), R"(["a","b","a","c"])");
    tirar_da_fila("a");
    EXPECT_EQ(ler_arquivo(arquivo_da_fila()), R"(["b","c"])");
    escrever_arquivo(arquivo_da_fila(), R"(["a","a"])");
    tirar_da_fila("a");
    // Taking out the last slug leaves an empty array in the file rather than deleting the file.
    EXPECT_EQ(ler_arquivo(arquivo_da_fila()), "[]");
}

TEST(Fila, TirarReescreveSempre) {
    HomeTemporario home;
    tirar_da_fila("a"); // missing file: created holding "[]"
    EXPECT_EQ(ler_arquivo(arquivo_da_fila()), "[]");
    // Nothing removed: the cleaned list is written back.
    escrever_arquivo(arquivo_da_fila(), R"( ["B", "b"] )");
    tirar_da_fila("zz");
    // The rewrite goes through the parser, so the invalid "B" disappears although only "zz" was
    // asked for.
    EXPECT_EQ(ler_arquivo(arquivo_da_fila()), R"(["b"])");
    // Only the same bytes count: a prefix is another slug.
    escrever_arquivo(arquivo_da_fila(), R"(["ab","a"])");
    tirar_da_fila("a");
    EXPECT_EQ(ler_arquivo(arquivo_da_fila()), R"(["ab"])");
}

TEST(Fila, TirarSemPastaGravavel) {
    HomeTemporario home;
    escrever_arquivo(home.caminho() / "Library" / "Caches", "a file where a folder must be");
    tirar_da_fila("a"); // the failure stays inside
    EXPECT_EQ(ler_fila(), Slugs{});
}

TEST(Fila, ModificarDevolveOErroDaEscrita) {
    PastaTemporaria pasta;
    escrever_arquivo(pasta.caminho() / "arquivo", "x");
    bool chamado = false;
    // The parent of the target is a regular file, so neither the queue nor its lock can be created
    // there. The callback still runs on a list in memory, and the error comes from the write: a
    // callback that ran is no proof that its change was stored.
    const auto r = modificar_lista_de_slugs(pasta.caminho() / "arquivo" / "fila.json",
                                            [&](Slugs&) { chamado = true; });
    EXPECT_FALSE(r);
    EXPECT_TRUE(chamado);
}

// Two processes changing the same queue at once must both keep their slugs.
TEST(Fila, DoisProcessosNaoPerdemSlugs) {
    PastaTemporaria pasta;
    const auto arquivo = pasta.caminho() / "fila.json";
    constexpr int por_processo = 60;
    std::vector<pid_t> filhos;
    for (const char letra : {'p', 'q'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < por_processo; ++i) {
                // The result is discarded and the child exits with 0 either way, so a failed or
                // lost change shows up only in the final comparison.
                const std::string slug = teste::juntar(letra, i);
                (void)modificar_lista_de_slugs(arquivo, [&](Slugs& s) { s.push_back(slug); });
            }
            ::_exit(0);
        }
        // Only the parent gets here. The child left through _exit, which skips destructors and
        // exit handlers, so it neither destroys its copy of pasta nor goes on running tests.
        filhos.push_back(pid);
    }
    for (const pid_t pid : filhos) {
        int estado = 0;
        ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
        ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
    Slugs lidos = ler_lista_de_slugs(arquivo);
    // The interleaving of the two writers is not fixed, so both lists are sorted. Duplicates stay,
    // so a slug stored twice fails as surely as a missing one.
    std::ranges::sort(lidos);
    Slugs esperados;
    for (const char letra : {'p', 'q'}) {
        for (int i = 0; i < por_processo; ++i) {
            esperados.push_back(teste::juntar(letra, i));
        }
    }
    std::ranges::sort(esperados);
    EXPECT_EQ(lidos, esperados);
}

TEST(Fila, LinkNoNomeDaTravaNaoCriaNadaFora) {
    PastaTemporaria pasta;
    PastaTemporaria fora;
    const auto arquivo = pasta.caminho() / "fila.json";
    escrever_arquivo(arquivo, R"(["a"])");
    // The link dangles on purpose: a plain open with O_CREAT would follow it and create "criado"
    // in the other folder. The change must still be saved, with the link left as it was.
    std::filesystem::create_symlink(fora.caminho() / "criado", pasta.caminho() / "fila.json.lock");
    ASSERT_TRUE(modificar_lista_de_slugs(arquivo, [](Slugs& s) { s.push_back("b"); }));
    EXPECT_EQ(ler_arquivo(arquivo), R"(["a","b"])");
    EXPECT_TRUE(std::filesystem::is_empty(fora.caminho()));
    EXPECT_TRUE(std::filesystem::is_symlink(pasta.caminho() / "fila.json.lock"));
}

TEST(Fila, TravaQueNaoEArquivoNaoBloqueia) {
    PastaTemporaria pasta;
    const auto arquivo = pasta.caminho() / "fila.json";
    // Opening a FIFO for one direction can block until the other end is opened, so the call runs
    // in a child with a time limit; a hang then fails the test instead of stopping the run.
    ASSERT_EQ(::mkfifo((pasta.caminho() / "fila.json.lock").c_str(), 0600), 0);
    const auto r = teste::em_processo_filho(
        [&] {
            return modificar_lista_de_slugs(arquivo, [](Slugs& s) { s.push_back("a"); })
                       ? std::string("ok")
                       : std::string("falhou");
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(r.no_prazo);
    EXPECT_EQ(r.relato, "ok");
    EXPECT_EQ(ler_arquivo(arquivo), R"(["a"])");
}

TEST(Fila, TravaTomadaPorOutroProcessoEsperaPoucoENaoMuda) {
    PastaTemporaria pasta;
    const auto arquivo = pasta.caminho() / "fila.json";
    escrever_arquivo(arquivo, R"(["a"])");
    teste::TravaDeOutroProcesso outro((pasta.caminho() / "fila.json.lock").string());
    ASSERT_TRUE(outro.tomada());
    bool chamado = false;
    const auto inicio = std::chrono::steady_clock::now();
    // A lock held by another process refuses the change before the callback runs, unlike a lock
    // name that cannot be used as a lock, where the change goes ahead. The lower time bound proves
    // that the full wait was spent; the upper one leaves room for a slow machine.
    const auto r = modificar_lista_de_slugs(
        arquivo, [&](Slugs& s) { chamado = true, s.push_back("b"); },
        std::chrono::milliseconds(300));
    const auto levou = std::chrono::steady_clock::now() - inicio;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "a trava fila.json.lock segue tomada por outro processo");
    EXPECT_FALSE(chamado);
    EXPECT_GE(levou, std::chrono::milliseconds(300));
    EXPECT_LT(levou, std::chrono::seconds(5));
    EXPECT_EQ(ler_arquivo(arquivo), R"(["a"])");
    // Once released, the same change goes through.
    outro.soltar();
    ASSERT_TRUE(modificar_lista_de_slugs(arquivo, [](Slugs& s) { s.push_back("b"); }));
    EXPECT_EQ(ler_arquivo(arquivo), R"(["a","b"])");
}

TEST(Fila, TravaTomadaAcabaNaEsperaPadrao) {
    // The real callers use the default wait: a few seconds, never for ever.
    HomeTemporario home;
    escrever_arquivo(arquivo_da_fila(), R"(["a"])");
    std::filesystem::path trava = arquivo_da_fila();
    trava += ".lock";
    teste::TravaDeOutroProcesso outro(trava.string());
    ASSERT_TRUE(outro.tomada());
    const auto r = teste::em_processo_filho(
        [] {
            tirar_da_fila("a");
            return std::string("voltou");
        },
        kEsperaPelaTrava + std::chrono::seconds(5));
    ASSERT_TRUE(r.no_prazo);
    EXPECT_EQ(r.relato, "voltou");
    // tirar_da_fila returns nothing, so the untouched file is the only sign that the removal was
    // given up.
    EXPECT_EQ(ler_arquivo(arquivo_da_fila()), R"(["a"])");
}

// The real writers at once, from several processes: starts with an update link append while
// installs take their slugs out. No change may be lost either way.
TEST(Fila, LinksETiradasDeVariosProcessosAoMesmoTempo) {
    HomeTemporario home;
    constexpr int por_processo = 25;
    Slugs iniciais;
    for (int i = 0; i < 2 * por_processo; ++i) {
        iniciais.push_back(teste::juntar("r", i));
    }
    ASSERT_TRUE(gravar_lista_de_slugs(arquivo_da_fila(), iniciais));
    std::vector<pid_t> filhos;
    for (int processo = 0; processo < 4; ++processo) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < por_processo; ++i) {
                if (processo < 2) {
                    const std::string slug = teste::juntar(processo == 0 ? 'p' : 'q', i);
                    ler_link_de_atualizacao({"vantorell-app", "vantorell://atualizar/" + slug});
                } else {
                    // Processes 2 and 3 split the 50 initial slugs: 2 takes indexes 0 to 24 and 3
                    // takes 25 to 49, for example (3 - 2) * 25 + 4 = 29. No slug is removed twice.
                    tirar_da_fila(teste::juntar("r", (processo - 2) * por_processo + i));
                }
            }
            ::_exit(0);
        }
        filhos.push_back(pid);
    }
    for (const pid_t pid : filhos) {
        int estado = 0;
        ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
        ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
    Slugs lidos = ler_fila();
    std::ranges::sort(lidos);
    Slugs esperados;
    for (const char letra : {'p', 'q'}) {
        for (int i = 0; i < por_processo; ++i) {
            esperados.push_back(teste::juntar(letra, i));
        }
    }
    std::ranges::sort(esperados);
    // Exactly the 50 appended slugs must remain. A leftover "r" slug means a removal was
    // overwritten, and a missing "p" or "q" slug means an append was.
    EXPECT_EQ(lidos, esperados);
}

} // namespace
} // namespace vantorell
