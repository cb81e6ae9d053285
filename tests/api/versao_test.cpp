/*
 * Checks how dotted version text becomes a list of numbers and how two such texts are ordered. The
 * comparison cases build on the parsing rules, since a part that cannot be read counts as zero in
 * both.
 */
#include "api/versao.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

TEST(NumerosDaVersao, LeCadaParte) {
    struct Caso {
        std::string texto;
        std::vector<std::uint64_t> numeros;
    };
    // Each part must be digits throughout, with at most one leading plus; anything else makes that
    // part 0 without affecting its neighbours. A trailing dot adds a final 0. The largest 64-bit
    // value is kept, while one more overflows to 0 and is not clamped.
    const std::vector<Caso> casos = {
        {"1.2.3", {1, 2, 3}},
        {"1.2.", {1, 2, 0}},
        {"1.x.3", {1, 0, 3}},
        {"+7", {7}},
        {"", {0}},
        {"+", {0}},
        {"-", {0}},
        {"-1", {0}},
        {"++1", {0}},
        {" 1", {0}},
        {"1 ", {0}},
        {"007", {7}},
        {"18446744073709551615", {18446744073709551615ULL}},
        {"18446744073709551616", {0}},
        {"99999999999999999999", {0}},
        {"..", {0, 0, 0}},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(numeros_da_versao(caso.texto), caso.numeros) << "[" << caso.texto << "]";
    }
}

TEST(CompararVersoes, OrdemNumericaParteAParte) {
    struct Caso {
        std::string a;
        std::string b;
        std::strong_ordering ordem;
    };
    // Parts compare as numbers, so 1.10 is above 1.9 because 10 > 9. A shorter version acts as if
    // padded with zeros, making 1.2 equal to 1.2.0.
    const std::vector<Caso> casos = {
        {"1.2", "1.2.0", std::strong_ordering::equal},
        {"1.10", "1.9", std::strong_ordering::greater},
        {"1.2.3", "1.2.10", std::strong_ordering::less},
        {"", "0", std::strong_ordering::equal},
        {"1.a", "1.0", std::strong_ordering::equal},
        {"-1", "0", std::strong_ordering::equal},
        {"+2", "2", std::strong_ordering::equal},
        {"1..2", "1.0.2", std::strong_ordering::equal},
        {"1.99999999999999999999", "1.0", std::strong_ordering::equal},
        {"2", "1.9.9", std::strong_ordering::greater},
        {"1.0.0.1", "1", std::strong_ordering::greater},
        {"0.9", "1", std::strong_ordering::less},
        {"18446744073709551615", "18446744073709551614", std::strong_ordering::greater},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(comparar_versoes(caso.a, caso.b), caso.ordem) << caso.a << " vs " << caso.b;
        // The order is antisymmetric.
        const std::strong_ordering inversa = 0 <=> caso.ordem;
        // Comparing 0 with an ordering flips it, so less becomes greater and equal stays equal.
        EXPECT_EQ(comparar_versoes(caso.b, caso.a), inversa) << caso.b << " vs " << caso.a;
    }
}

} // namespace
} // namespace vantorell
