/*
 * Builds command errors from plain text, from text with a code and from API errors, and compares
 * their fields or the exact JSON text they turn into.
 */
#include "comum/json_escrita.hpp"
#include "lib/erro_comando.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(ErroComando, SaiComoObjetoDeChavesOrdenadas) {
    struct Caso {
        ErroComando erro;
        std::string esperado;
    };
    const Caso casos[] = {
        {erro_de_texto("Falhou."), R"({"codigo":null,"mensagem":"Falhou."})"},
        {erro_com_codigo("Outra operação está em andamento.", "ocupado"),
         R"({"codigo":"ocupado","mensagem":"Outra operação está em andamento."})"},
        // A code that is present but empty is still a code, not null.
        {erro_com_codigo("x", ""), R"({"codigo":"","mensagem":"x"})"},
        // Invalid UTF-8 in a message never breaks the answer.
        {erro_de_texto("a\xff"), "{\"codigo\":null,\"mensagem\":\"a\xef\xbf\xbd\"}"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(escrever_json(erro_em_json(caso.erro)), caso.esperado);
    }
}

TEST(ErroComando, DeErroApiLevaMensagemECodigoESemStatus) {
    // The status 500 is not carried over as a field; it survives here because the message itself
    // mentions it.
    const ErroComando comum = erro_de_api(ErroApi{"O site respondeu 500.", std::nullopt, 500});
    EXPECT_EQ(comum.mensagem, "O site respondeu 500.");
    EXPECT_FALSE(comum.codigo.has_value());

    // With a code present it goes through unchanged, and the object still holds two keys, with no
    // trace of the status 0.
    const ErroComando rede = erro_de_api(ErroApi{"Sem conexão", "network", 0});
    EXPECT_EQ(escrever_json(erro_em_json(rede)),
              R"({"codigo":"network","mensagem":"Sem conexão"})");
}

} // namespace
} // namespace vantorell
