#include "comum/minusculas.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

TEST(MinusculasUnicode, FormaCompleta) {
    struct Caso {
        std::string entrada, saida;
    };
    const std::vector<Caso> casos = {
        {"Alfa", "alfa"},
        {"\xC3\x81gil", "\xC3\xA1gil"},                           // Ágil
        {"\xC4\xB0", "i\xCC\x87"},                                // İ becomes two characters
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"}, // ΣΑΣ: the last one is final
        {"I", "i"},                                               // no Turkish rule
        {"\xE2\x84\xAA", "k"},                                    // Kelvin sign
        {"a\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b"}, // invalid byte replaced
        {"", ""},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"}, // Deseret, outside the BMP
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(minusculas_unicode(c.entrada), c.saida) << c.entrada;
    }
    // Longer than it came in, past any small slack.
    std::string i_pontos;
    for (int k = 0; k < 200; ++k) {
        i_pontos += "\xC4\xB0";
    }
    std::string esperado;
    for (int k = 0; k < 200; ++k) {
        esperado += "i\xCC\x87";
    }
    EXPECT_EQ(minusculas_unicode(i_pontos), esperado);
}

} // namespace
} // namespace vantorell
