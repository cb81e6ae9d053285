/*
 * Pins down three pieces that meet on one value: the strict reader, the typed getters and the
 * compact writer. The reader gets whole texts and is judged only on accepting or refusing them.
 * The getter tests parse one object with that same reader, assert that it parsed, and then ask for
 * its keys by type. A getter's result has an outer layer that is empty on refusal, and the
 * optional getters add an inner one that is empty on absence.
 */
#include "comum/json_campos.hpp"
#include "comum/json_escrita.hpp"
#include "comum/json_estrito.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

struct Caso {
    std::string texto;
    bool aceito;
};

TEST(JsonEstrito, AceitaUmValorERecusaOResto) {
    // A repeated key counts within one object only: in {"a":{"b":1},"b":{"b":2}} the name b
    // appears at three places in three objects and passes, while {"a":{"b":1,"b":1}} fails
    // although the repeat is nested. The rows with a raw NUL pass an explicit length, because a
    // plain literal would end at the NUL and "{}\0" would be tested as the valid "{}".
    const std::vector<Caso> casos = {
        {"{}", true},
        {" \t\r\n[1, \"a\", null] \n", true},
        {"\"\\u00e9\\ud83d\\ude00\"", true},
        {"", false},
        {"   ", false},
        {"{} {}", false},
        {"[] x", false},
        {"{\"a\":1,\"a\":2}", false},
        {"{\"a\":{\"b\":1},\"b\":{\"b\":2}}", true},
        {"[{\"a\":1},{\"a\":1}]", true},
        {"{\"a\":{\"b\":1,\"b\":1}}", false},
        {"\xEF\xBB\xBF{}", false},
        {"\"\xC3\x28\"", false},
        {"\"\xED\xA0\x80\"", false},
        {"\"\\ud800\"", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"// x\n{}", false},
        {"\x0C{}", false},
        {"\"a\x01\"", false},
        {"NaN", false},
        // A raw NUL is no JSON anywhere; the parser underneath would stop at it as at the end.
        {std::string("{}\0", 3), false},
        {std::string("[1]\0garbage", 11), false},
        {std::string("\0{}", 3), false},
        {std::string("{\"a\":\"x\0\"}", 9), false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ler_json_estrito(c.texto).has_value(), c.aceito) << c.texto;
    }
}

TEST(JsonEstrito, BomSoQuandoPedido) {
    EXPECT_TRUE(ler_json_estrito("\xEF\xBB\xBF[]", Bom::pular).has_value());
    // At most one mark is skipped, so the second is left in front of the value and refused like
    // any other stray bytes.
    EXPECT_FALSE(ler_json_estrito("\xEF\xBB\xBF\xEF\xBB\xBF[]", Bom::pular).has_value());
    EXPECT_FALSE(ler_json_estrito("\xEF\xBB\xBF[]", Bom::recusar).has_value());
}

TEST(JsonCampos, InteirosSoDentroDoTipo) {
    // The numbers sit on the edges: 4294967295 is the last 32-bit unsigned value and 4294967296
    // must be refused, not wrapped to 0. 18446744073709551616 is 2^64, too large for any 64-bit
    // integer. 1.0 and 1e2 are whole in value but written as floating point, which is enough to
    // refuse them.
    const auto v = ler_json_estrito(
        R"({"u32":4294967295,"grande":4294967296,"neg":-1,"f":1.0,"e":1e2,"i64":-9223372036854775808,"big":18446744073709551616,"t":"1"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(*inteiro_exigido<std::uint32_t>(*v, "u32"), 4294967295U);
    EXPECT_FALSE(inteiro_exigido<std::uint32_t>(*v, "grande"));
    EXPECT_FALSE(inteiro_exigido<std::uint32_t>(*v, "neg"));
    EXPECT_FALSE(inteiro_exigido<std::int64_t>(*v, "f"));
    EXPECT_FALSE(inteiro_exigido<std::int64_t>(*v, "e"));
    EXPECT_EQ(*inteiro_exigido<std::int64_t>(*v, "i64"), INT64_MIN);
    EXPECT_FALSE(inteiro_exigido<std::int64_t>(*v, "big"));
    EXPECT_FALSE(inteiro_exigido<std::int64_t>(*v, "t"));
    EXPECT_FALSE(inteiro_exigido<std::int64_t>(*v, "ausente"));
    EXPECT_EQ(*inteiro<std::uint32_t>(*v, "ausente", 7U), 7U);
    // Absence is a success here: the outer result holds a value, and that value is nullopt.
    EXPECT_EQ(*inteiro_opcional<std::uint64_t>(*v, "ausente"), std::nullopt);
}

TEST(JsonCampos, AusenteNuloETipo) {
    // Null does not mean the same to every getter: an optional text takes it as absent, while a
    // list or a boolean refuses it even though it would accept a missing key.
    const auto v = ler_json_estrito(
        R"({"t":"x","n":null,"l":["a","b"],"ln":null,"lm":["a",1],"b":true,"bn":null})");
    ASSERT_TRUE(v);
    EXPECT_EQ(*texto_exigido(*v, "t"), "x");
    EXPECT_FALSE(texto_exigido(*v, "n"));
    EXPECT_FALSE(texto_exigido(*v, "ausente"));
    EXPECT_EQ(*texto_opcional(*v, "n"), std::nullopt);
    EXPECT_EQ(*texto_opcional(*v, "ausente"), std::nullopt);
    EXPECT_FALSE(texto_opcional(*v, "b"));
    EXPECT_EQ(*lista_de_textos(*v, "l"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*lista_de_textos(*v, "ausente", {"windows"}), std::vector<std::string>{"windows"});
    EXPECT_FALSE(lista_de_textos(*v, "ln"));
    // One element of the wrong type refuses the whole list; the good "a" is not returned alone.
    EXPECT_FALSE(lista_de_textos(*v, "lm"));
    EXPECT_FALSE(lista_de_textos_exigida(*v, "ausente"));
    EXPECT_TRUE(*booleano(*v, "b", false));
    EXPECT_FALSE(*booleano(*v, "ausente", false));
    EXPECT_FALSE(booleano(*v, "bn", false));
}

TEST(JsonEscrita, CompactaOrdemESubstituicao) {
    // ordered_json writes keys as they were inserted, so z stays before a. The plain json object
    // below sorts them, so codigo comes out first although it was set last.
    nlohmann::ordered_json registro;
    registro["z"] = 1;
    // 0xFF occurs nowhere in UTF-8. The library's default dump throws on it, whereas the writer
    // must put U+FFFD in its place.
    registro["a"] = "\xFF";
    EXPECT_EQ(escrever_json(registro), "{\"z\":1,\"a\":\"\xEF\xBF\xBD\"}");
    nlohmann::json mapa;
    mapa["mensagem"] = "m";
    mapa["codigo"] = nullptr;
    EXPECT_EQ(escrever_json(mapa), R"({"codigo":null,"mensagem":"m"})");
}

} // namespace
} // namespace vantorell
