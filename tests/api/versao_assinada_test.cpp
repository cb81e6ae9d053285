/*
 * Checks the pieces around an update query: reading the optional members of the answer,
 * recognising the beta channel and building the query pairs. Answers pass through the strict JSON
 * reader first and then through ler_info_update, so a refusal by either counts as no result.
 */
#include "api/versao_assinada.hpp"
#include "comum/json_estrito.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

TEST(InfoUpdate, MembrosOpcionais) {
    struct Caso {
        std::string corpo;
        std::optional<InfoUpdate> info;
    };
    // Absent and null both give an empty member, and unknown members are ignored. A member of the
    // wrong type, a repeated member or a top level that is not an object refuses the whole answer.
    const std::vector<Caso> casos = {
        {R"({})", InfoUpdate{}},
        {R"({"latest":"1.4.0"})", InfoUpdate{"1.4.0", std::nullopt, std::nullopt}},
        {R"({"latest":null,"manifest":"bQ==","manifestSignature":"cw==","x":{}})",
         InfoUpdate{std::nullopt, "bQ==", "cw=="}},
        {R"({"latest":1})", std::nullopt},
        {R"({"manifest":["a"]})", std::nullopt},
        {R"({"latest":"1","latest":"2"})", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Caso& caso : casos) {
        auto json = ler_json_estrito(caso.corpo);
        const auto info = json ? ler_info_update(*json) : std::unexpected(json.error());
        ASSERT_EQ(info.has_value(), caso.info.has_value()) << caso.corpo;
        if (caso.info) {
            EXPECT_EQ(*info, *caso.info) << caso.corpo;
        }
    }
}

TEST(CanalBeta, SoOTextoExato) {
    EXPECT_TRUE(canal_e_beta("beta"));
    // The explicit length of 5 keeps the trailing NUL in the last entry, which a plain literal
    // would lose, turning it into an accepted "beta".
    for (const std::optional<std::string>& canal :
         std::vector<std::optional<std::string>>{std::nullopt, "Beta", "BETA", "beta ", " beta",
                                                 "stable", "", std::string("beta\0", 5)}) {
        EXPECT_FALSE(canal_e_beta(canal)) << canal.value_or("<none>");
    }
}

// An unknown version leaves its pair out instead of sending an empty one. The beta pairs carry no
// channel, and the space in "a b" stays unencoded at this stage.
TEST(ParesDaConsulta, VersaoSoQuandoConhecida) {
    EXPECT_EQ(pares_versao_estavel("a b", std::nullopt),
              (ParesConsulta{{"product", "a b"}, {"channel", "stable"}}));
    EXPECT_EQ(pares_versao_estavel("p", "1.2"),
              (ParesConsulta{{"product", "p"}, {"channel", "stable"}, {"version", "1.2"}}));
    EXPECT_EQ(pares_versao_beta("p", std::nullopt), (ParesConsulta{{"product", "p"}}));
    EXPECT_EQ(pares_versao_beta("p", "1.2"), (ParesConsulta{{"product", "p"}, {"version", "1.2"}}));
}

} // namespace
} // namespace vantorell
