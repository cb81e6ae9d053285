/*
 * Exercises the byte-level text helpers: UTF-8 checking and repair, trimming of Unicode spaces,
 * strict base64 both ways, and case folding limited to ASCII. The helpers share no state, so each
 * test stands alone. Inputs are mostly spelled as hex escapes, since the cases turn on exact bytes
 * and many of them are not valid text.
 */
#include "comum/base64.hpp"
#include "comum/caixa_ascii.hpp"
#include "comum/espacos.hpp"
#include "comum/utf8.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(Utf8, ValidoESubstituicao) {
    EXPECT_TRUE(utf8_valido("a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"));
    EXPECT_FALSE(utf8_valido("\xC0\xAF"));         // overlong
    EXPECT_FALSE(utf8_valido("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(utf8_valido("\xF4\x90\x80\x80")); // past U+10FFFF
    EXPECT_FALSE(utf8_valido("\xE3\x81"));         // cut short
    const std::string r = "\xEF\xBF\xBD";
    // The literal is split because a hex escape takes every hex digit after it, so the b would
    // become part of the escape.
    EXPECT_EQ(utf8_com_substituicao("a\xFF"
                                    "b"),
              "a" + r + "b");
    // A truncated sequence is one maximal subpart: one replacement.
    EXPECT_EQ(utf8_com_substituicao("\xE3\x81z"), r + "z");
    // 0xC0 can never begin a sequence and 0xAF is then a lone continuation byte, so each gets its
    // own replacement, unlike the cut sequence above that shares one.
    EXPECT_EQ(utf8_com_substituicao("\xC0\xAF"), r + r);
    EXPECT_EQ(utf8_com_substituicao("ok"), "ok");
}

TEST(Espacos, ApararUnicode) {
    // The no-break space is the pair C2 A0, and both bytes must go together; trimming A0 alone
    // would leave a broken C2 behind.
    EXPECT_EQ(aparar_espacos(" \t\n\r\v\fabc \xC2\xA0"), "abc");
    EXPECT_EQ(aparar_espacos("\xE3\x80\x80x\xE2\x80\xA8"), "x");
    EXPECT_EQ(aparar_espacos("\xC2\x85x\xE2\x80\x8A"), "x");
    EXPECT_EQ(aparar_espacos("a b"), "a b");
    EXPECT_EQ(aparar_espacos("\xE2\x80\x8Bx"),
              "\xE2\x80\x8Bx");                          // zero width space is not White_Space
    EXPECT_EQ(aparar_espacos("\xC0\xA0x"), "\xC0\xA0x"); // overlong space stays
    EXPECT_EQ(aparar_espacos("   "), "");
}

TEST(Base64, Estrito) {
    struct Caso {
        std::string texto;
        // nullopt means the text must be refused; an empty string means it is accepted and decodes
        // to no bytes.
        std::optional<std::string> bytes;
    };
    // One byte needs two symbols, 12 bits, so four are left over and must be zero. "f" is
    // 01100110: Z carries 011001, and g (32, 100000) carries the last two bits plus 0000. In
    // "Zh==", h is 33, 100001, and its stray 1 refuses the text.
    const std::vector<Caso> casos = {
        {"", std::string()},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"Zg=", std::nullopt},
        {"Zg", std::nullopt},
        {"Zh==", std::nullopt}, // non-zero trailing bits
        {"Zm9=", std::nullopt}, // non-zero trailing bits
        {"Z===", std::nullopt},
        {"====", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Z=g=", std::nullopt},
        {"-_-_", std::nullopt},
        {"Zm9v ", std::nullopt},
        {"Zm 9v", std::nullopt},
        {"Zm\n9v", std::nullopt},
    };
    for (const auto& c : casos) {
        const auto r = base64_decodificar(c.texto);
        if (!c.bytes) {
            EXPECT_FALSE(r.has_value()) << c.texto;
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.texto;
        EXPECT_EQ(std::string(r->begin(), r->end()), *c.bytes) << c.texto;
        // Every accepted text must come back unchanged from the encoder, so a byte string has a
        // single accepted spelling.
        EXPECT_EQ(base64_codificar(*c.bytes), c.texto);
    }
}

// Only A-Z fold: UTF-8 letters and the bytes next to the ASCII letters stay as they are.
TEST(CaixaAscii, SoLetrasAscii) {
    // @ and [ lie just outside A-Z, and setting bit 0x20 without a range check would turn them
    // into ` and {.
    EXPECT_EQ(minusculas_ascii("HTTPS://Exemplo.COM/\xC3\x89@[`{"),
              "https://exemplo.com/\xC3\x89@[`{");
    EXPECT_TRUE(igual_sem_caixa_ascii("HttpOnly", "httponly"));
    // These two letters differ only by 0x20 in their second byte, the same distance as between
    // ASCII cases, and must still compare unequal.
    EXPECT_FALSE(igual_sem_caixa_ascii("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(igual_sem_caixa_ascii("Secure", "Secur"));
    EXPECT_FALSE(igual_sem_caixa_ascii("@", "`"));
    EXPECT_TRUE(comeca_sem_caixa_ascii("Set-Cookie: a=b", "set-cookie:"));
    EXPECT_FALSE(comeca_sem_caixa_ascii("set-cookie", "set-cookie:"));
    EXPECT_TRUE(comeca_sem_caixa_ascii("qualquer", ""));
}

} // namespace
} // namespace vantorell
