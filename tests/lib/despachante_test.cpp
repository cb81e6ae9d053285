/*
 * Sends calls through `despachar_comando` against a small command table built by the fixture, and
 * checks the recorded answers. A table entry first prepares: it may read the arguments, and it
 * returns a body to run or a refusal. Counters in some entries tell these two stages apart. Tests
 * about arguments and errors go through `chamar`, which dispatches, waits and returns the answer;
 * those about unknown names, threads and timing call the dispatcher directly. The table, the
 * runtime and the counters last for one test, so counts add up over its calls.
 */
#include "apoio/casca_gravadora.hpp"
#include "lib/despachante.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

using teste::chamada_gravada;
using teste::RespostaGravadora;

// A table shaped like the real one, with bodies that show what reached them.
class Despachante : public ::testing::Test {
protected:
    Despachante() {
        comandos_.push_back(Comando{
            "rapido", LugarComando::na_chamada, [this](const ChamadaPagina&) {
                ++preparados_;
                return std::expected<CorpoComando, RecusaCasca>([this]() -> ResultadoComando {
                    ++corridos_;
                    return "\"ok\"";
                });
            }});
        comandos_.push_back(
            Comando{"instalar", LugarComando::em_tarefa,
                    [this](const ChamadaPagina& c) -> std::expected<CorpoComando, RecusaCasca> {
                        // Counted before the slug is read, so a refused call raises this counter
                        // while `corridos_` stays where it was.
                        ++preparados_;
                        auto slug = ArgumentosChamada(c).texto("slug");
                        if (!slug) {
                            return std::unexpected(slug.error());
                        }
                        // The body owns a copy of the slug, since it runs after this lambda has
                        // returned and the local `slug` is gone.
                        return [this, s = *slug]() -> ResultadoComando {
                            ++corridos_;
                            return em_texto_json(nlohmann::json(s));
                        };
                    }});
        comandos_.push_back(
            Comando{"instalar_efeitos", LugarComando::em_tarefa,
                    [this](const ChamadaPagina& c) -> std::expected<CorpoComando, RecusaCasca> {
                        auto slugs = ArgumentosChamada(c).lista_de_textos("slugs");
                        if (!slugs) {
                            return std::unexpected(slugs.error());
                        }
                        return [this, s = *slugs]() -> ResultadoComando {
                            ++corridos_;
                            return em_texto_json(nlohmann::json(s));
                        };
                    }});
        comandos_.push_back(
            Comando{"falha", LugarComando::em_tarefa, [](const ChamadaPagina&) {
                        // Preparation succeeds here and the body fails, so the answer is an error
                        // object and not the plain text of a refusal.
                        return std::expected<CorpoComando, RecusaCasca>([]() -> ResultadoComando {
                            return std::unexpected(erro_de_texto("Não deu certo."));
                        });
                    }});
        comandos_.push_back(
            Comando{"falha_rapida", LugarComando::na_chamada, [](const ChamadaPagina&) {
                        // The same failure from a body that runs inside the call, this time with a
                        // code.
                        return std::expected<CorpoComando, RecusaCasca>([]() -> ResultadoComando {
                            return std::unexpected(erro_com_codigo("Ocupado.", "ocupado"));
                        });
                    }});
    }

    // Dispatches and waits for the one answer.
    teste::RespostaDada chamar(std::string nome, std::optional<nlohmann::json> args) {
        auto resposta = std::make_shared<RespostaGravadora>();
        // True means the name was found. It holds for refused arguments too, because a refusal
        // reaches the page through `resposta` and not through the return value.
        EXPECT_TRUE(despachar_comando(comandos_, tempo_,
                                      chamada_gravada(std::move(nome), std::move(args), resposta)));
        auto dada = resposta->esperar();
        EXPECT_TRUE(dada.has_value());
        EXPECT_EQ(resposta->respostas().size(), 1u);
        // Without an answer the check above has already failed; the default value lets the caller
        // carry on without reading an empty optional.
        return dada.value_or(teste::RespostaDada{});
    }

    // Refusals arrive as one JSON string, so the expected text needs the quotes and escapes that
    // `dump` adds: `a "b"` becomes `"a \"b\""`.
    static std::string texto_json(std::string_view texto) { return nlohmann::json(texto).dump(); }

    TempoDeExecucao tempo_;
    std::vector<Comando> comandos_;
    // Atomic because `em_tarefa` bodies count on a worker thread while the test reads from its
    // own.
    std::atomic<int> preparados_{0};
    std::atomic<int> corridos_{0};
};

TEST_F(Despachante, NomeDesconhecidoNaoRodaNada) {
    // Near misses of `rapido`: case, spaces and accents all count. The last name is 7 characters
    // long and ends in a NUL, so a comparison that stopped at the NUL would take it for a match.
    const std::vector<std::string> nomes{
        "Rapido", "rapido ", " rapido", "rapid",
        "RAPIDO", "",        "rápido",  std::string("rapido\0", 7)};
    for (const std::string& nome : nomes) {
        auto resposta = std::make_shared<RespostaGravadora>();
        EXPECT_FALSE(despachar_comando(comandos_, tempo_,
                                       chamada_gravada(nome, nlohmann::json::object(), resposta)))
            << nome;
        // An unknown name is reported by the return value alone; the answer object stays unused.
        EXPECT_TRUE(resposta->respostas().empty());
    }
    EXPECT_EQ(preparados_.load(), 0);
    EXPECT_EQ(tempo_.trabalhadores().threads_iniciadas(), 0u);
}

TEST_F(Despachante, ChaveAusenteRecusadaAntesDoCorpo) {
    const std::string esperado = texto_json("invalid args `slug` for command `instalar`: "
                                            "command instalar missing required key slug");
    // A key in another case, an array and a bare string all read as a missing key, with the same
    // text as an empty object.
    for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json{{"Slug", "a"}},
                                       nlohmann::json::array({"a"}), nlohmann::json("slug")}) {
        const auto r = chamar("instalar", args);
        EXPECT_FALSE(r.resolvida) << args.dump();
        EXPECT_EQ(r.json, esperado) << args.dump();
    }
    // Preparation ran four times, once per argument value, but no refused call got as far as a
    // body.
    EXPECT_EQ(corridos_.load(), 0);
}

TEST_F(Despachante, TipoErradoRecusadoComATextoDoLeitor) {
    struct Caso {
        std::string comando;
        nlohmann::json args;
        std::string razao;
    };
    const std::string inst = "invalid args `slug` for command `instalar`: ";
    const std::string efe = "invalid args `slugs` for command `instalar_efeitos`: ";
    // Numbers, booleans and strings are quoted in the message with their value; null, sequences
    // and maps are named by kind alone. In the last case the list itself is accepted and its
    // second element, 1, is refused, still under the key `slugs`.
    const Caso casos[] = {
        {"instalar", {{"slug", 5}}, inst + "invalid type: integer `5`, expected a string"},
        {"instalar", {{"slug", -2}}, inst + "invalid type: integer `-2`, expected a string"},
        {"instalar",
         {{"slug", 1.5}},
         inst + "invalid type: floating point `1.5`, expected a string"},
        {"instalar", {{"slug", nullptr}}, inst + "invalid type: null, expected a string"},
        {"instalar", {{"slug", true}}, inst + "invalid type: boolean `true`, expected a string"},
        {"instalar", {{"slug", {"a"}}}, inst + "invalid type: sequence, expected a string"},
        {"instalar",
         {{"slug", nlohmann::json::object()}},
         inst + "invalid type: map, expected a string"},
        {"instalar_efeitos",
         {{"slugs", "a"}},
         efe + "invalid type: string \"a\", expected a sequence"},
        {"instalar_efeitos", {{"slugs", nullptr}}, efe + "invalid type: null, expected a sequence"},
        {"instalar_efeitos",
         {{"slugs", {"a", 1}}},
         efe + "invalid type: integer `1`, expected a string"},
    };
    for (const Caso& caso : casos) {
        const auto r = chamar(caso.comando, caso.args);
        EXPECT_FALSE(r.resolvida) << caso.args.dump();
        EXPECT_EQ(r.json, texto_json(caso.razao)) << caso.args.dump();
    }
    EXPECT_EQ(corridos_.load(), 0);
}

TEST_F(Despachante, BytesCrusRecusadosQuandoHaArgumentos) {
    // `nullopt` stands for a call that carried raw bytes instead of JSON. Its text differs from
    // the one for a missing key.
    const auto r = chamar("instalar", std::nullopt);
    EXPECT_FALSE(r.resolvida);
    EXPECT_EQ(r.json, texto_json("invalid args `slug` for command `instalar`: command instalar "
                                 "expected a value for key slug but the call carried raw bytes"));
    // Checked before the next call, whose body does run and raises the counter to 1.
    EXPECT_EQ(corridos_.load(), 0);

    // A command that reads nothing has nothing to refuse.
    const auto sem_args = chamar("rapido", std::nullopt);
    EXPECT_TRUE(sem_args.resolvida);
    EXPECT_EQ(sem_args.json, "\"ok\"");
}

TEST_F(Despachante, ChavesAMaisSaoIgnoradas) {
    // The extra `slugs` has a type that `instalar_efeitos` would refuse, but `instalar` does not
    // read that key, so it does not matter.
    const auto r = chamar(
        "instalar",
        nlohmann::json{{"slug", "pacote-1"}, {"outra", nullptr}, {"slugs", 3}, {"", {1, 2}}});
    EXPECT_TRUE(r.resolvida);
    EXPECT_EQ(r.json, "\"pacote-1\"");

    const auto lista = chamar("instalar_efeitos", nlohmann::json{{"slugs", {"a", "b"}}, {"x", 1}});
    EXPECT_TRUE(lista.resolvida);
    EXPECT_EQ(lista.json, R"(["a","b"])");
    EXPECT_EQ(corridos_.load(), 2);
}

TEST_F(Despachante, RapidoRespondeNaThreadQueChamouAntesDeVoltar) {
    auto resposta = std::make_shared<RespostaGravadora>();
    ASSERT_TRUE(despachar_comando(comandos_, tempo_,
                                  chamada_gravada("rapido", nlohmann::json::object(), resposta)));
    // Read without waiting: an answer given after the dispatcher returned could be missed here and
    // leave the list empty.
    const auto dadas = resposta->respostas();
    ASSERT_EQ(dadas.size(), 1u);
    EXPECT_TRUE(dadas[0].resolvida);
    EXPECT_EQ(dadas[0].thread, std::this_thread::get_id());
    EXPECT_EQ(tempo_.trabalhadores().threads_iniciadas(), 0u);
}

TEST_F(Despachante, TarefaVoltaLogoERespondeDeOutraThread) {
    // Holds the body back until `set_value`, so the check for no answer below does not depend on
    // timing.
    std::promise<void> liberar;
    std::shared_future<void> liberada = liberar.get_future().share();
    comandos_.push_back(Comando{
        "espera", LugarComando::em_tarefa, [liberada](const ChamadaPagina&) {
            return std::expected<CorpoComando, RecusaCasca>([liberada]() -> ResultadoComando {
                liberada.wait();
                return "null";
            });
        }});
    auto resposta = std::make_shared<RespostaGravadora>();
    ASSERT_TRUE(despachar_comando(comandos_, tempo_,
                                  chamada_gravada("espera", nlohmann::json::object(), resposta)));
    // Back before the body could end.
    EXPECT_TRUE(resposta->respostas().empty());
    // Must come before `esperar`: the body cannot end, and so cannot answer, until this is set.
    liberar.set_value();
    const auto dada = resposta->esperar();
    ASSERT_TRUE(dada);
    EXPECT_TRUE(dada->resolvida);
    EXPECT_EQ(dada->json, "null");
    EXPECT_NE(dada->thread, std::this_thread::get_id());
}

TEST_F(Despachante, ErroDoComandoVaiComoObjeto) {
    const auto tarefa = chamar("falha", nlohmann::json::object());
    EXPECT_FALSE(tarefa.resolvida);
    // An error without a code still carries the `codigo` key, as null, so the page gets the same
    // shape in both cases.
    EXPECT_EQ(tarefa.json, R"({"codigo":null,"mensagem":"Não deu certo."})");

    const auto rapida = chamar("falha_rapida", nlohmann::json::object());
    EXPECT_FALSE(rapida.resolvida);
    EXPECT_EQ(rapida.json, R"({"codigo":"ocupado","mensagem":"Ocupado."})");
}

} // namespace
} // namespace vantorell
