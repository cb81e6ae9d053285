/*
 * Checks how an ErroApi is built, both for a request that got no usable answer and for an answer
 * with an error status. The first kind puts a description into a sentence in the chosen language,
 * with code network and status 0. The second kind keeps the real status and picks between the
 * site's own text and a translated sentence naming the status. Both tests are tables that call the
 * function directly, so no site or client is involved.
 */
#include "api/erro_api.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(ErroApi, ErroDeRedeEmCadaIdioma) {
    const struct {
        Idioma idioma;
        const char* mensagem;
    } casos[] = {
        {Idioma::pt, "Sem conexão com o site (error decoding response body)."},
        {Idioma::en, "No connection to the site (error decoding response body)."},
        {Idioma::jp, "サイトに接続できません（error decoding response body）。"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(codigo_do_idioma(caso.idioma));
        const ErroApi e = erro_de_rede_em(caso.idioma, descricao_corpo_indecodificavel);
        EXPECT_EQ(e.mensagem, caso.mensagem);
        EXPECT_EQ(e.codigo, "network");
        EXPECT_EQ(e.status, 0);
    }
    // The client's description is put in as it is, never read as a template.
    EXPECT_EQ(erro_de_rede_em(Idioma::pt, "x {status} y").mensagem,
              "Sem conexão com o site (x {status} y).");
}

TEST(ErroApi, ErroDeResposta) {
    const std::string desconhecido =
        R"({"error":"Produto desconhecido.","code":"unknown_product","extra":1})";
    // The site's text is shown for pt alone; for en and jp the same 404 body gives the translated
    // status sentence. The code does not depend on the language, so unknown_product is kept in all
    // three.
    const struct Caso {
        const char* nome;
        Idioma idioma;
        std::uint16_t status;
        // No value stands for a body that could not be read, as opposed to one that was empty;
        // both end in the status sentence.
        std::optional<std::string> corpo;
        // An empty error text still counts as text: with pt the message is empty, while a null
        // error falls back to the status sentence.
        std::string mensagem;
        std::optional<std::string> codigo;
    } casos[] = {
        {"404 pt", Idioma::pt, 404, desconhecido, "Produto desconhecido.", "unknown_product"},
        {"404 en", Idioma::en, 404, desconhecido, "The site responded with 404.",
         "unknown_product"},
        {"404 jp", Idioma::jp, 404, desconhecido, "サイトの応答: 404。", "unknown_product"},
        {"500 html", Idioma::pt, 500, "<html><body>Erro</body></html>", "O site respondeu 500.",
         std::nullopt},
        {"403 error null", Idioma::pt, 403, R"({"error":null,"code":"forbidden"})",
         "O site respondeu 403.", "forbidden"},
        {"403 error null en", Idioma::en, 403, R"({"error":null})", "The site responded with 403.",
         std::nullopt},
        {"401 error vazio", Idioma::pt, 401, R"({"error":""})", "", std::nullopt},
        {"401 error vazio en", Idioma::en, 401, R"({"error":""})", "The site responded with 401.",
         std::nullopt},
        {"code null", Idioma::pt, 400, R"({"error":"Pedido inválido.","code":null})",
         "Pedido inválido.", std::nullopt},
        {"corpo vazio", Idioma::pt, 502, "", "O site respondeu 502.", std::nullopt},
        {"outro valor JSON", Idioma::pt, 500, R"(["error"])", "O site respondeu 500.",
         std::nullopt},
        {"corpo ilegivel", Idioma::pt, 503, std::nullopt, "O site respondeu 503.", std::nullopt},
        // Not an ErroSite: nothing of it is used, not even a well-formed code.
        {"error de outro tipo", Idioma::pt, 500, R"({"error":5,"code":"x"})",
         "O site respondeu 500.", std::nullopt},
        {"membro repetido", Idioma::pt, 500, R"({"error":"a","error":"b","code":"x"})",
         "O site respondeu 500.", std::nullopt},
        {"valor depois", Idioma::pt, 500, R"({"error":"a","code":"x"} {})", "O site respondeu 500.",
         std::nullopt},
        {"3xx nao seguido", Idioma::pt, 302, "", "O site respondeu 302.", std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The explicit optional type gives both branches of the conditional a common type. The
        // view points into casos, which stays alive during the call.
        const ErroApi e = erro_de_resposta_em(
            caso.idioma, caso.status,
            caso.corpo ? std::optional<std::string_view>(*caso.corpo) : std::nullopt);
        EXPECT_EQ(e.mensagem, caso.mensagem);
        EXPECT_EQ(e.codigo, caso.codigo);
        EXPECT_EQ(e.status, caso.status);
    }
}

} // namespace
} // namespace vantorell
