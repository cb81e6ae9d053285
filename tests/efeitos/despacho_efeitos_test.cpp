/*
 * Sends the effect commands through the dispatcher as the page would and checks the JSON that
 * comes back. Arguments of the wrong shape are rejected before the command runs; requests that are
 * well formed but refused come back as an object with a code and a message. The commands find
 * their state through EstadosGerenciados, which therefore has to be filled before the first call
 * and stay alive as long as they do.
 */
#include "apoio/casca_gravadora.hpp"
#include "cenario_efeitos.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

using namespace teste;

// The three commands through the dispatcher: the shell's refusals for bad arguments, and
// the answers' JSON as the page receives it.
TEST(DespachoEfeitos, ArgumentosERespostas) {
    CenarioEfeitos c;
    c.efeito("brilho", "Brilho", {"Foo.aex"}, "1.0");
    auto elevador = std::make_shared<ElevadorRoteirizado>(SaidaElevada{"0\n", false});
    auto ambiente = std::make_shared<AmbienteEfeitos>(c.ambiente(elevador));
    EstadosGerenciados estados;
    // Ownership of the state moves into the registry, so from here on it is reached through the
    // commands and no longer through the scenario.
    estados.registrar(std::move(c.estado.estado));
    const auto comandos = comandos_de_efeitos(ambiente, &estados);
    TempoDeExecucao tempo;

    // Sends one call and waits for its answer. If none arrives, a default RespostaDada is
    // returned, so the checks that follow fail on its content.
    const auto chamar = [&](std::string nome, std::optional<nlohmann::json> args) {
        auto resposta = std::make_shared<RespostaGravadora>();
        EXPECT_TRUE(despachar_comando(comandos, tempo, chamada_gravada(nome, args, resposta)));
        return resposta->esperar().value_or(RespostaDada{});
    };

    auto r = chamar("instalar_efeitos", nlohmann::json::object());
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(r.json, nlohmann::json("invalid args `slugs` for command `instalar_efeitos`: "
                                     "command instalar_efeitos missing required key slugs")
                          .dump());
    // A string where a list is expected, then a number where a string is expected: both are
    // rejected without reaching the elevator.
    r = chamar("instalar_efeitos", nlohmann::json{{"slugs", "brilho"}});
    EXPECT_FALSE(r.resolvida);
    r = chamar("desinstalar_efeito", nlohmann::json{{"slug", 3}});
    EXPECT_FALSE(r.resolvida);
    EXPECT_TRUE(elevador->recebidos.empty());

    r = chamar("instalar_efeitos", nlohmann::json{{"slugs", {"brilho", "nada"}}});
    EXPECT_TRUE(r.resolvida);
    EXPECT_EQ(r.json, R"([{"slug":"nada","versao":null,"erro":"Efeito desconhecido."},)"
                      R"({"slug":"brilho","versao":"1.0","erro":null}])");
    r = chamar("instalar_efeitos", nlohmann::json{{"slugs", nlohmann::json::array()}});
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(r.json, R"({"codigo":null,"mensagem":"Efeito inválido."})");

    r = chamar("listar_efeitos", std::nullopt);
    EXPECT_TRUE(r.resolvida);
    EXPECT_TRUE(r.json.starts_with(R"([{"slug":"brilho","nome":"Efeito brilho",)")) << r.json;

    // The scripted elevator printed 0 without writing a file, so the effect reported as installed
    // above is still absent from the disk.
    r = chamar("desinstalar_efeito", nlohmann::json{{"slug", "brilho"}});
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(r.json, R"({"codigo":null,"mensagem":"Este efeito não está instalado."})");
}

} // namespace
} // namespace vantorell
