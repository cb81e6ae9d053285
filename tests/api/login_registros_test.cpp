/*
 * Tests the sign-in records without a site: reading the start answer and the approval, checking
 * the verification path, building the address to open, limiting the times, and writing the JSON
 * for the page. Text first passes the strict JSON reader and then the reader of the record, and
 * either step may refuse it. The remaining functions are called with plain values, mostly from
 * tables of inputs and expected results.
 */
#include "api/login_registros.hpp"
#include "comum/json_escrita.hpp"
#include "comum/json_estrito.hpp"
#include "lib/idioma.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace vantorell {
namespace {

// Joins both reading steps and hands on the error of whichever fails, so a case needs to ask only
// whether a record came out.
Campo<PedidoLogin> ler_pedido(std::string_view texto) {
    auto json = ler_json_estrito(texto);
    if (!json) {
        return std::unexpected(json.error());
    }
    return ler_pedido_login(*json);
}

// The extra member outro is there to show that unknown members are ignored and do not make the
// answer unreadable.
constexpr std::string_view kPedidoValido =
    R"({"requestId":"r1","pollSecret":"s1","userCode":"ABCD-1234",)"
    R"("verifyPath":"/app/autorizar?c=xyz","expiresIn":600,"interval":5,"outro":[1]})";

TEST(PedidoLogin, LeOsSeisMembros) {
    const auto pedido = ler_pedido(kPedidoValido);
    ASSERT_TRUE(pedido.has_value()) << pedido.error().descricao;
    EXPECT_EQ(*pedido, (PedidoLogin{"r1", "s1", "ABCD-1234", "/app/autorizar?c=xyz", 600, 5}));
}

TEST(PedidoLogin, RespostasIlegiveis) {
    // Before the final non-object, each body has one fault: a missing interval, a negative one, a
    // fractional lifetime, a number written as a string, a null id and a repeated id. The path is
    // well formed in each of those, so it cannot be the cause of the refusal.
    const std::vector<std::string> corpos = {
        R"({"requestId":"r","pollSecret":"s","userCode":"c","verifyPath":"/app/autorizar?c=",)"
        R"("expiresIn":600})",
        R"({"requestId":"r","pollSecret":"s","userCode":"c","verifyPath":"/app/autorizar?c=",)"
        R"("expiresIn":600,"interval":-1})",
        R"({"requestId":"r","pollSecret":"s","userCode":"c","verifyPath":"/app/autorizar?c=",)"
        R"("expiresIn":2.5,"interval":5})",
        R"({"requestId":"r","pollSecret":"s","userCode":"c","verifyPath":"/app/autorizar?c=",)"
        R"("expiresIn":"600","interval":5})",
        R"({"requestId":null,"pollSecret":"s","userCode":"c","verifyPath":"/app/autorizar?c=",)"
        R"("expiresIn":600,"interval":5})",
        R"({"requestId":"r","requestId":"r2","pollSecret":"s","userCode":"c",)"
        R"("verifyPath":"/app/autorizar?c=","expiresIn":600,"interval":5})",
        R"([])",
    };
    for (const std::string& corpo : corpos) {
        EXPECT_FALSE(ler_pedido(corpo).has_value()) << corpo;
    }
}

TEST(Aprovado, EmailOpcional) {
    struct Caso {
        std::string corpo;
        // Kept apart from email because a readable approval may carry no email, which is not the
        // same as an unreadable one.
        bool legivel;
        std::optional<std::string> email;
    };
    const std::vector<Caso> casos = {
        {R"({"email":"a@b.c","x":1})", true, "a@b.c"},
        {R"({})", true, std::nullopt},
        {R"({"email":null})", true, std::nullopt},
        {R"({"email":1})", false, std::nullopt},
        {R"({"email":"a","email":"b"})", false, std::nullopt},
        {R"("a@b.c")", false, std::nullopt},
    };
    for (const Caso& caso : casos) {
        auto json = ler_json_estrito(caso.corpo);
        // The record reader needs a parsed value, so a failed parse passes its error on instead.
        // The repeated email may be refused by either step; the case fixes just the outcome.
        const auto aprovado = json ? ler_aprovado(*json) : std::unexpected(json.error());
        ASSERT_EQ(aprovado.has_value(), caso.legivel) << caso.corpo;
        if (caso.legivel) {
            // The email may be looked at only when the record was read; otherwise there is no
            // value behind the arrow.
            EXPECT_EQ(aprovado->email, caso.email) << caso.corpo;
        }
    }
}

TEST(CaminhoDeVerificacao, PrefixoExatoByteAByte) {
    struct Caso {
        std::string caminho;
        bool aceito;
    };
    // The 17 bytes up to and including c= must match exactly and stand at the very start. What
    // follows may be anything, even nothing, so the bare prefix is accepted while a capital
    // letter, a leading space or a missing equals sign is not.
    const std::vector<Caso> casos = {
        {"/app/autorizar?c=", true},
        {"/app/autorizar?c=abc%20d", true},
        {"/app/Autorizar?c=abc", false},
        {" /app/autorizar?c=abc", false},
        {"/app/autorizar?c", false},
        {"/app/autorizar?d=abc", false},
        {"//evil.example/app/autorizar?c=", false},
        {"", false},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(caminho_de_verificacao_valido(caso.caminho), caso.aceito) << caso.caminho;
    }
}

TEST(EnderecoDeLogin, BaseIdiomaECaminhoComoRecebido) {
    struct Caso {
        Idioma idioma;
        std::string esperado;
    };
    const std::vector<Caso> casos = {
        {Idioma::pt, "https://site.test/pt/app/autorizar?c=a b"},
        {Idioma::en, "https://site.test/en/app/autorizar?c=a b"},
        {Idioma::jp, "https://site.test/jp/app/autorizar?c=a b"},
    };
    for (const Caso& caso : casos) {
        // The language code goes between base and path, and the path is appended as it is: the
        // space in a b is not turned into %20.
        EXPECT_EQ(endereco_de_login("https://site.test", codigo_do_idioma(caso.idioma),
                                    "/app/autorizar?c=a b"),
                  caso.esperado);
    }
}

TEST(LoginIniciado, IntervaloEPrazoLimitados) {
    struct Caso {
        std::uint64_t interval;
        std::uint64_t expires_in;
        std::uint64_t intervalo;
        std::uint64_t expira_em;
    };
    constexpr auto kMaximo = std::numeric_limits<std::uint64_t>::max();
    // The interval is held between 2 and 10, and the lifetime is capped at 900 but has no lower
    // limit. So 1 becomes 2 and 11 becomes 10, while 901 becomes 900 and 0 stays 0. The largest
    // 64-bit value shows that the limits hold without wrapping around.
    const std::vector<Caso> casos = {
        {0, 0, 2, 0},       {1, 900, 2, 900},   {2, 3600, 2, 900},
        {10, 899, 10, 899}, {11, 901, 10, 900}, {kMaximo, kMaximo, 10, 900},
    };
    for (const Caso& caso : casos) {
        // PedidoLogin takes the lifetime before the interval, the reverse of the order in the
        // table; swapping them would still compile.
        const PedidoLogin pedido{"r",          "s", "CODE", "/app/autorizar?c=", caso.expires_in,
                                 caso.interval};
        const LoginIniciado login = montar_login_iniciado(pedido, "u");
        EXPECT_EQ(login.intervalo, caso.intervalo) << caso.interval;
        EXPECT_EQ(login.expiraEm, caso.expira_em) << caso.expires_in;
        EXPECT_EQ(login.codigo, "CODE");
    }
}

TEST(RespostasDaPagina, JsonCompactoNaOrdem) {
    EXPECT_EQ(escrever_json(para_json(LoginIniciado{"C-1", "https://x/pt/app", 5, 600})),
              R"({"codigo":"C-1","url":"https://x/pt/app","intervalo":5,"expiraEm":600})");
    // The email is written only for an approval, where it appears even when empty; the other two
    // states leave the member out.
    EXPECT_EQ(escrever_json(para_json(RespostaConsulta{RespostaConsulta::Estado::pendente, ""})),
              R"({"estado":"pendente"})");
    EXPECT_EQ(escrever_json(para_json(RespostaConsulta{RespostaConsulta::Estado::expirado, ""})),
              R"({"estado":"expirado"})");
    EXPECT_EQ(escrever_json(para_json(RespostaConsulta{RespostaConsulta::Estado::aprovado, ""})),
              R"({"estado":"aprovado","email":""})");
    EXPECT_EQ(
        escrever_json(para_json(RespostaConsulta{RespostaConsulta::Estado::aprovado, "a@b.c"})),
        R"({"estado":"aprovado","email":"a@b.c"})");
}

} // namespace
} // namespace vantorell
