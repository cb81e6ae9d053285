/*
 * Covers the choice made at program start: one of three helper modes, picked by the first argument
 * after the path, or the app. On the way to the app the arguments are scanned for an update link,
 * whose slug is added to the queue file before the app runs; helper modes skip that scan. The
 * tests swap the modes for recorders and use a temporary home, which must exist before the queue
 * path is used. The link parser and the scan are also tested directly.
 */
#include "apoio/home_temporario.hpp"
#include "efeitos/entrada.hpp"
#include "painel/fila.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vantorell {
namespace {

using teste::escrever_arquivo;
using teste::HomeTemporario;
using teste::ler_arquivo;
using Args = std::vector<std::string>;

// Records which way the entry routine went.
struct Registro {
    // Left empty if no mode ran, which sets that apart from the app having been started.
    std::string caminho; // "instalar", "remover", "retirar", "app"
    Args argumentos;
    int chamadas = 0;
};

// Builds modes that write to r instead of doing any work; r is held by reference and must outlive
// them. The statuses 110 and 13 show that a mode's return value is passed through unchanged.
ModosDeEntrada modos_que_registram(Registro& r) {
    const auto modo = [&r](std::string nome, int codigo) {
        // Name and status are copied into the inner function, because the parameters of the outer
        // one are gone by the time the mode runs.
        return [&r, nome, codigo](const Args& a) {
            r.caminho = nome;
            r.argumentos = a;
            ++r.chamadas;
            return codigo;
        };
    };
    return ModosDeEntrada{modo("instalar", 110), modo("remover", 0), modo("retirar", 13), [&r] {
                              r.caminho = "app";
                              ++r.chamadas;
                          }};
}

TEST(Entrada, EscolhaDoModo) {
    struct Caso {
        Args argumentos;
        std::string caminho;
        int status;
    };
    // An option counts only at position 1 and only if it matches byte for byte. The length 18
    // keeps the zero byte after the 17 characters of the option, which a plain literal would lose.
    const std::vector<Caso> casos = {
        {{}, "app", 0},
        {{"/bin/app"}, "app", 0},
        {{"/bin/app", "--efeito-instalar"}, "instalar", 110},
        {{"/bin/app", "--efeito-instalar", "a", "b"}, "instalar", 110},
        {{"/bin/app", "--efeito-remover"}, "remover", 0},
        {{"/bin/app", "--extensao-retirar-comum", "x"}, "retirar", 13},
        {{"/bin/app", "--EFEITO-INSTALAR"}, "app", 0},
        {{"/bin/app", " --efeito-remover"}, "app", 0},
        {{"/bin/app", "--efeito-remover "}, "app", 0},
        {{"/bin/app", "--efeito-instalar\n"}, "app", 0},
        {{"/bin/app", std::string("--efeito-instalar\0", 18)}, "app", 0},
        {{"/bin/app", "--efeito-instala"}, "app", 0},
        {{"/bin/app", "x", "--efeito-instalar"}, "app", 0},
        {{"--efeito-instalar"}, "app", 0},
        {{"/bin/app", "--efeito-instalar\xFF"}, "app", 0},
    };
    for (const Caso& c : casos) {
        // A fresh home for each case, since the way to the app may touch the queue.
        HomeTemporario home;
        Registro r;
        EXPECT_EQ(despachar_modo(c.argumentos, modos_que_registram(r)), c.status)
            << ::testing::PrintToString(c.argumentos);
        EXPECT_EQ(r.caminho, c.caminho) << ::testing::PrintToString(c.argumentos);
        EXPECT_EQ(r.chamadas, 1);
        if (c.caminho != "app") {
            EXPECT_EQ(r.argumentos, c.argumentos); // the whole list, path included
        }
    }
}

// Helper modes must leave the user's files alone: the link in the arguments is not scanned, and
// not even the folder for the queue is created.
TEST(Entrada, ModoAjudanteNaoTocaAFila) {
    HomeTemporario home;
    Registro r;
    const Args args = {"/bin/app", "--efeito-remover", "vantorell://atualizar/abc"};
    EXPECT_EQ(despachar_modo(args, modos_que_registram(r)), 0);
    EXPECT_EQ(r.caminho, "remover");
    EXPECT_FALSE(std::filesystem::exists(home.caminho() / "Library"));
}

TEST(Entrada, SemArgumentosAFilaNaoELidaNemEscrita) {
    HomeTemporario home;
    // The extra blanks and the capital "B", which is no valid slug, make any rewrite visible.
    escrever_arquivo(arquivo_da_fila(), R"( ["a", "B"] )"); // a rewrite would clean it
    for (const Args& args : {Args{}, Args{"/bin/app"}}) {
        Registro r;
        EXPECT_EQ(despachar_modo(args, modos_que_registram(r)), 0);
        EXPECT_EQ(r.caminho, "app");
    }
    EXPECT_EQ(ler_arquivo(arquivo_da_fila()), R"( ["a", "B"] )");
}

TEST(Entrada, LinkEntraNaFilaAntesDoApp) {
    HomeTemporario home;
    Registro r;
    std::optional<std::string> fila_ao_iniciar;
    ModosDeEntrada modos = modos_que_registram(r);
    // Reads the queue at the moment the app starts, which proves the order; a look after the
    // dispatch could not tell whether the write came before or after.
    modos.executar_app = [&] {
        fila_ao_iniciar = ler_arquivo(arquivo_da_fila());
    };
    EXPECT_EQ(despachar_modo({"/bin/app", "vantorell://atualizar/abc"}, modos), 0);
    EXPECT_EQ(fila_ao_iniciar, R"(["abc"])");
}

TEST(Entrada, SlugDoLink) {
    const std::string prefixo = "vantorell://atualizar/";
    struct Caso {
        std::string argumento;
        std::optional<std::string> slug;
    };
    // Blanks around the link are trimmed, including no-break and ideographic spaces, the prefix is
    // matched without regard to ASCII case, and trailing slashes are dropped. What is left must be
    // a lowercase slug of at most 40 characters, so "abc//" gives "abc" but "Abc" gives nothing.
    // An invalid byte anywhere spoils the argument, even after a blank.
    const std::vector<Caso> casos = {
        {prefixo + "abc", "abc"},
        {" VANTORELL://ATUALIZAR/abc// ", "abc"},
        {"Vantorell://Atualizar/meu-painel-2/", "meu-painel-2"},
        {"\xC2\xA0\xE3\x80\x80" + prefixo + "abc\t\n\xE2\x80\xA8", "abc"},
        {prefixo + std::string(40, 'x'), std::string(40, 'x')},
        {prefixo + std::string(41, 'x'), std::nullopt},
        {prefixo + "Abc", std::nullopt},
        {prefixo + "a/b", std::nullopt},
        {prefixo + "/abc", std::nullopt},
        {prefixo + "a.b", std::nullopt},
        {prefixo + "a b", std::nullopt},
        {prefixo, std::nullopt},
        {prefixo + "///", std::nullopt},
        {"vantorell://atualizar", std::nullopt},
        {"vantorell:/atualizar/abc", std::nullopt},
        {"https://vantorell/atualizar/abc", std::nullopt},
        {"xvantorell://atualizar/abc", std::nullopt},
        {"\xE2\x80\x8B" + prefixo + "abc", std::nullopt}, // zero width space is no blank
        {prefixo + "abc\xE2\x80\x8B", std::nullopt},
        {prefixo + "abc\xFF", std::nullopt},
        {"\xFF" + prefixo + "abc", std::nullopt},
        {prefixo + "abc \xFF", std::nullopt},
        // 21 bytes of the prefix, then a two-byte character across the boundary.
        {"vantorell://atualizar\xC3\xA9"
         "abc",
         std::nullopt},
        // Only A-Z fold: a dotless i does not stand for "i".
        {"vantorell://atual\xC4\xB1zar/abc", std::nullopt},
        {"VANTORELL://ATUAL\xC4\xB0ZAR/abc", std::nullopt},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(slug_do_link(c.argumento), c.slug) << c.argumento;
    }
}

// Runs the scan alone and compares the queue file byte for byte, so an untouched file can be told
// from one rewritten with the same entries.
TEST(Entrada, VarreduraDosArgumentos) {
    const std::string p = "vantorell://atualizar/";
    struct Caso {
        std::optional<std::string> fila_antes;
        Args argumentos;
        std::optional<std::string> fila_depois; // none: the file is not there
    };
    // Adding a slug that is already queued does not repeat it, but duplicates that were there
    // before are kept. Entries that are not valid slugs, like "X", go away in the rewrite, while
    // an entry of the wrong type, like 1, discards the whole queue.
    const std::vector<Caso> casos = {
        {std::nullopt, {"/bin/app", p + "abc"}, R"(["abc"])"},
        // Argument 0 is never scanned.
        {std::nullopt, {p + "abc", "x"}, std::nullopt},
        // Only the first link counts; bad ones before it are passed over.
        {std::nullopt, {"/bin/app", p + "Abc", "\xFF", p + "um", p + "dois"}, R"(["um"])"},
        {std::nullopt, {"/bin/app", "vantorell://atualizar\xC3\xA9x", p + "dois"}, R"(["dois"])"},
        // An option away from position 1 is an ordinary argument.
        {std::nullopt, {"/bin/app", "x", "--efeito-instalar", p + "abc"}, R"(["abc"])"},
        {std::nullopt, {"/bin/app", "--EFEITO-INSTALAR", p + "abc"}, R"(["abc"])"},
        // Appended at the end, once; the cleaned list is written back either way.
        {R"(["a","b"])", {"/bin/app", p + "c"}, R"(["a","b","c"])"},
        {R"( ["abc", "X"] )", {"/bin/app", p + "abc"}, R"(["abc"])"},
        {R"(["abc","abc"])", {"/bin/app", p + "abc"}, R"(["abc","abc"])"},
        // A damaged queue counts as empty.
        {R"(["a",1])", {"/bin/app", p + "c"}, R"(["c"])"},
        {"\xEF\xBB\xBF[\"a\"]", {"/bin/app", p + "c"}, R"(["c"])"},
        // No link: the file is not touched.
        {R"( ["a"] )", {"/bin/app", p + std::string(41, 'a')}, R"( ["a"] )"},
        {std::nullopt, {"/bin/app", p + std::string(41, 'a')}, std::nullopt},
    };
    for (const Caso& c : casos) {
        HomeTemporario home;
        // No queue file and a file with content are separate starting points: without a link, a
        // missing file has to stay missing.
        if (c.fila_antes) {
            escrever_arquivo(arquivo_da_fila(), *c.fila_antes);
        }
        ler_link_de_atualizacao(c.argumentos);
        EXPECT_EQ(ler_arquivo(arquivo_da_fila()), c.fila_depois)
            << ::testing::PrintToString(c.argumentos);
    }
}

TEST(Entrada, FalhaAoGravarAFilaNaoImpedeOApp) {
    HomeTemporario home;
    // With a plain file in place of the folder the queue cannot be written. The link is lost, but
    // the app still has to start with status 0.
    escrever_arquivo(home.caminho() / "Library" / "Caches", "a file where a folder must be");
    Registro r;
    EXPECT_EQ(despachar_modo({"/bin/app", "vantorell://atualizar/abc"}, modos_que_registram(r)), 0);
    EXPECT_EQ(r.caminho, "app");
}

TEST(Entrada, ModoIndisponivelRecusaComoPedidoInvalido) {
    HomeTemporario home;
    Registro r;
    ModosDeEntrada modos = modos_que_registram(r);
    // Replaces the install mode by the one for builds or systems that cannot serve it; the other
    // modes stay as recorders, so a call count of 0 shows that nothing else ran instead.
    modos.instalar_efeitos = modo_indisponivel;
    EXPECT_EQ(despachar_modo({"/bin/app", "--efeito-instalar"}, modos), codigo_pedido_invalido);
    // The number is fixed here because another process reads it: the install command turns a 10
    // from the helper into "Pedido inválido ao instalador."
    EXPECT_EQ(codigo_pedido_invalido, 10);
    EXPECT_EQ(r.chamadas, 0);
}

} // namespace
} // namespace vantorell
