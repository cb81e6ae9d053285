/*
 * Checks how version texts are parsed and ranked. Ranking goes through one helper that parses both
 * sides and compares them, while the refusal cases call the parser directly.
 */
#include "comum/versao_semantica.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace vantorell {
namespace {

// Give it only texts that parse: both results are dereferenced for the comparison, and the message
// names the pair.
std::strong_ordering ordem(std::string_view a, std::string_view b) {
    const auto va = ler_versao_semantica(a);
    const auto vb = ler_versao_semantica(b);
    EXPECT_TRUE(va && vb) << a << " " << b;
    return comparar_versoes_semanticas(*va, *vb);
}

TEST(OrdemSemantica, CadeiaCrescente) {
    // Each one is above every one before it.
    const std::vector<std::string_view> cadeia = {"0.1.4",
                                                  "0.1.5-alpha",
                                                  "0.1.5-alpha.1",
                                                  "0.1.5-alpha.beta",
                                                  "0.1.5-beta",
                                                  "0.1.5-beta.2",
                                                  "0.1.5-beta.11",
                                                  "0.1.5-rc.1",
                                                  "0.1.5",
                                                  "0.1.6",
                                                  "0.1.10",
                                                  "0.2.0",
                                                  "0.10.0",
                                                  "1.0.0",
                                                  "18446744073709551615.0.0"};
    // All 15 by 15 pairs are compared, in both directions and each with itself, so the expected
    // order is simply that of the indexes. For "0.1.5-beta.2" (5) and "0.1.5-beta.11" (6), 5 <=> 6
    // is less; comparing the identifiers as text would put 11 before 2.
    for (std::size_t i = 0; i < cadeia.size(); ++i) {
        for (std::size_t j = 0; j < cadeia.size(); ++j) {
            EXPECT_EQ(ordem(cadeia[i], cadeia[j]), i <=> j) << cadeia[i] << " vs " << cadeia[j];
        }
    }
}

TEST(OrdemSemantica, CompilacaoNaoConta) {
    // What follows the plus sign is read but has no weight, whether one side lacks it or both
    // differ in it.
    EXPECT_EQ(ordem("0.1.5+build.7", "0.1.5"), std::strong_ordering::equal);
    EXPECT_EQ(ordem("0.1.5-rc.1+a", "0.1.5-rc.1+b"), std::strong_ordering::equal);
}

TEST(OrdemSemantica, NumerosDePreLancamentoSemZerosAEsquerda) {
    EXPECT_FALSE(ler_versao_semantica("1.2.3-01"));
    EXPECT_FALSE(ler_versao_semantica("1.2.3-rc.007"));
    // Zero itself, and a leading zero inside an alphanumeric identifier, are fine.
    EXPECT_TRUE(ler_versao_semantica("1.2.3-0"));
    // The letter makes the identifier alphanumeric, so the rule on leading zeros that refuses "01"
    // does not apply.
    EXPECT_TRUE(ler_versao_semantica("1.2.3-0a"));
    // A number past 64 bits is not a version.
    EXPECT_FALSE(ler_versao_semantica("18446744073709551616.0.0"));
}

} // namespace
} // namespace vantorell
