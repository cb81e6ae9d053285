/*
 * Checks how the catalog's JSON is decoded and how it is fetched from the site. The decoding tests
 * pass text through the strict reader and then decodificar_catalogo, covering defaults for absent
 * members and the refusal of a whole catalog for one bad entry. The fetching tests script the
 * catalog route of a fake site and look at the query sent and at the error made from a bad,
 * failing or oversized answer. The platform rule that decides Mac support is tested on its own as
 * well.
 */
#include "api/catalogo.hpp"
#include "api/plataformas.hpp"
#include "cenario_site.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

using teste::CenarioSite;
using teste::RespostaFalsa;

// Joins the two steps that can refuse a text: the strict reader, which stops malformed JSON, and
// the catalog decoder, which checks members and types. Either error comes back in the same form,
// so the callers need not tell them apart.
Campo<Catalogo> decodificar(std::string_view texto) {
    const auto valor = ler_json_estrito(texto);
    if (!valor) {
        return std::unexpected(valor.error());
    }
    return decodificar_catalogo(*valor);
}

// Has each member the tests read, plus "preco", which the decoder does not know: unknown members
// must be ignored and not refused.
const char* const extensao_completa =
    R"({"slug":"trimline","nome":"Trimline","bundle":"com.vantorell.trimline",)"
    R"("antigos":["com.vantorell.trim"],"resumo":"Corta.","hosts":["premiere","aftereffects"],)"
    R"("plataformas":["windows","mac"],"semSuporteMac":true,"preco":10})";
const char* const efeito_completo =
    R"({"slug":"brilho","nome":"Brilho","resumo":"Luz.","pasta":"Brilho",)"
    R"("arquivos":["Brilho.aex"],"plataformas":["mac"]})";

TEST(Catalogo, DecodificaMembrosEPadroes) {
    // An empty object is a valid catalog: both lists are optional when absent, unlike the null
    // lists refused further down.
    const auto vazio = decodificar("{}");
    ASSERT_TRUE(vazio);
    EXPECT_TRUE(vazio->extensoes.empty());
    EXPECT_TRUE(vazio->efeitos.empty());

    // Each list pairs a complete entry with a minimal one, so one decoding shows both the values
    // read and the defaults.
    const std::string texto =
        std::string(R"({"extensoes":[)") + extensao_completa +
        R"(,{"slug":"quillmoss","nome":"Quillmoss","bundle":"com.vantorell.q"}],)"
        R"("efeitos":[)" +
        efeito_completo + R"(,{"slug":"sombra","nome":"Sombra","pasta":"S","arquivos":[]}]})";
    const auto c = decodificar(texto);
    ASSERT_TRUE(c) << c.error().descricao;
    ASSERT_EQ(c->extensoes.size(), 2u);
    const auto& e = c->extensoes[0];
    EXPECT_EQ(e.slug, "trimline");
    EXPECT_EQ(e.nome, "Trimline");
    EXPECT_EQ(e.bundle, "com.vantorell.trimline");
    EXPECT_EQ(e.antigos, std::vector<std::string>{"com.vantorell.trim"});
    EXPECT_EQ(e.resumo, "Corta.");
    EXPECT_EQ(e.hosts, (std::vector<std::string>{"premiere", "aftereffects"}));
    EXPECT_EQ(e.plataformas, (std::vector<std::string>{"windows", "mac"}));
    // The flag and the platform list are read independently: this entry lists "mac" and is marked
    // as unsupported there too.
    EXPECT_TRUE(e.sem_suporte_mac);
    EXPECT_TRUE(suporta_mac(e.plataformas));

    // Order kept; absent members take their defaults.
    const auto& m = c->extensoes[1];
    EXPECT_EQ(m.slug, "quillmoss");
    EXPECT_TRUE(m.antigos.empty());
    EXPECT_FALSE(m.resumo);
    EXPECT_TRUE(m.hosts.empty());
    EXPECT_EQ(m.plataformas, plataformas_padrao());
    EXPECT_FALSE(m.sem_suporte_mac);
    EXPECT_FALSE(suporta_mac(m.plataformas));

    ASSERT_EQ(c->efeitos.size(), 2u);
    EXPECT_EQ(c->efeitos[0].slug, "brilho");
    EXPECT_EQ(c->efeitos[0].pasta, "Brilho");
    EXPECT_EQ(c->efeitos[0].arquivos, std::vector<std::string>{"Brilho.aex"});
    EXPECT_EQ(c->efeitos[0].resumo, "Luz.");
    EXPECT_TRUE(suporta_mac(c->efeitos[0].plataformas));
    EXPECT_FALSE(c->efeitos[1].resumo);
    EXPECT_TRUE(c->efeitos[1].arquivos.empty());
    // Extensions and effects share the same default platforms, and that default does not include
    // Mac.
    EXPECT_EQ(c->efeitos[1].plataformas, plataformas_padrao());
}

// One bad entry fails the whole catalog, even next to complete ones.
TEST(Catalogo, UmaEntradaRuimFalhaTudo) {
    const std::string ext = extensao_completa;
    const std::string efe = efeito_completo;
    // Null is not the same as absent: optional members such as plataformas may be missing but not
    // null. Types are not converted either, so the text "true" is no boolean and the number 1 no
    // slug. A repeated member is refused even when both values would be valid. The rows that
    // include a complete entry show that it does not rescue its neighbour.
    const struct {
        const char* nome;
        std::string texto;
    } casos[] = {
        {"sem bundle", R"({"extensoes":[)" + ext + R"(,{"slug":"b","nome":"B"}]})"},
        {"semSuporteMac nulo",
         R"({"extensoes":[{"slug":"b","nome":"B","bundle":"x","semSuporteMac":null}]})"},
        {"semSuporteMac texto",
         R"({"extensoes":[{"slug":"b","nome":"B","bundle":"x","semSuporteMac":"true"}]})"},
        {"plataformas nulo",
         R"({"extensoes":[{"slug":"b","nome":"B","bundle":"x","plataformas":null}]})"},
        {"antigos com numero",
         R"({"extensoes":[{"slug":"b","nome":"B","bundle":"x","antigos":["a",1]}]})"},
        {"slug numero", R"({"extensoes":[{"slug":1,"nome":"B","bundle":"x"}]})"},
        {"resumo numero", R"({"extensoes":[{"slug":"b","nome":"B","bundle":"x","resumo":2}]})"},
        {"membro repetido na entrada",
         R"({"extensoes":[{"slug":"b","slug":"c","nome":"B","bundle":"x"}]})"},
        {"efeito sem arquivos",
         R"({"efeitos":[)" + efe + R"(,{"slug":"s","nome":"S","pasta":"S"}]})"},
        {"efeito arquivos nulo",
         R"({"efeitos":[{"slug":"s","nome":"S","pasta":"S","arquivos":null}]})"},
        {"efeito sem pasta", R"({"efeitos":[{"slug":"s","nome":"S","arquivos":[]}]})"},
        {"extensoes nulo", R"({"extensoes":null})"},
        {"efeitos objeto", R"({"efeitos":{}})"},
        {"entrada nao objeto", R"({"extensoes":["trimline"]})"},
        {"catalogo lista", R"([])"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_FALSE(decodificar(caso.texto));
    }
}

TEST(Plataformas, RegraDoMac) {
    // The match is exact: other case, a longer name or a trailing space does not count as "mac".
    // Position does not matter, and both functions give the same answer for each row.
    const struct {
        std::vector<std::string> plataformas;
        bool suporta;
        bool tem;
    } casos[] = {
        {{}, false, false},
        {{"windows"}, false, false},
        {{"Mac"}, false, false},
        {{"macOS"}, false, false},
        {{"mac "}, false, false},
        {{"mac"}, true, true},
        {{"windows", "mac"}, true, true},
    };
    for (const auto& caso : casos) {
        // back() on an empty vector is undefined, so the empty row gets a name of its own.
        SCOPED_TRACE(caso.plataformas.empty() ? "vazia" : caso.plataformas.back());
        EXPECT_EQ(suporta_mac(caso.plataformas), caso.suporta);
        EXPECT_EQ(tem_plataforma_mac(caso.plataformas), caso.tem);
    }
    EXPECT_EQ(plataformas_padrao(), std::vector<std::string>{"windows"});
}

TEST(Catalogo, CaminhoComOIdioma) {
    EXPECT_EQ(caminho_do_catalogo(Idioma::pt), "/api/app/catalogo?idioma=pt");
    EXPECT_EQ(caminho_do_catalogo(Idioma::en), "/api/app/catalogo?idioma=en");
    EXPECT_EQ(caminho_do_catalogo(Idioma::jp), "/api/app/catalogo?idioma=jp");
}

TEST(Catalogo, BuscarNoSite) {
    CenarioSite c;
    // The route is matched by path alone; the language travels in the query, which is checked
    // separately below.
    c.site.rota("GET", "/api/app/catalogo",
                RespostaFalsa::json(std::string(R"({"extensoes":[)") + extensao_completa + "]}"));
    const auto catalogo = buscar_catalogo(c.cliente);
    ASSERT_TRUE(catalogo) << catalogo.error().mensagem;
    ASSERT_EQ(catalogo->extensoes.size(), 1u);
    EXPECT_EQ(catalogo->extensoes[0].slug, "trimline");
    const auto pedidos = c.site.pedidos("GET", "/api/app/catalogo");
    ASSERT_EQ(pedidos.size(), 1u);
    // Compared with the language in use at the time and not a fixed code, so the test does not
    // depend on the system's language.
    EXPECT_EQ(pedidos[0].consulta, "idioma=" + std::string(codigo_do_idioma(idioma_atual())));

    // Valid JSON with status 200 but no bundle: a catalog that cannot be decoded is reported as a
    // connection failure with status 0, not as an answer from the site.
    c.site.rota("GET", "/api/app/catalogo",
                RespostaFalsa::json(R"({"extensoes":[{"slug":"a","nome":"A"}]})"));
    const auto ruim = buscar_catalogo(c.cliente);
    ASSERT_FALSE(ruim);
    EXPECT_EQ(ruim.error().mensagem, "Sem conexão com o site (error decoding response body).");
    EXPECT_EQ(ruim.error().status, 0);

    // With an error status the site's own message, code and status reach the caller unchanged.
    c.site.rota("GET", "/api/app/catalogo",
                RespostaFalsa::json(R"({"error":"Manutenção.","code":"maintenance"})", 503));
    const auto fora = buscar_catalogo(c.cliente);
    ASSERT_FALSE(fora);
    EXPECT_EQ(fora.error().status, 503);
    EXPECT_EQ(fora.error().codigo, "maintenance");
    EXPECT_EQ(fora.error().mensagem, "Manutenção.");
}

TEST(Catalogo, RespostaEnormeEIlegivel) {
    // Padded with white space, so only the size tells the two answers apart.
    CenarioSite c;
    // These 16 bytes are padded to exactly the limit: 16,777,216 - 16 = 16,777,200 spaces, which
    // JSON permits after the value.
    const std::string registro = R"({"extensoes":[]})";
    const std::size_t limite = std::size_t{16} << 20;
    c.site.rota("GET", "/api/app/catalogo",
                RespostaFalsa::json(registro + std::string(limite - registro.size(), ' ')));
    EXPECT_TRUE(buscar_catalogo(c.cliente));
    // One byte more than the answer just accepted, so the limit itself is still allowed.
    c.site.rota("GET", "/api/app/catalogo",
                RespostaFalsa::json(registro + std::string(limite + 1 - registro.size(), ' ')));
    const auto enorme = buscar_catalogo(c.cliente);
    ASSERT_FALSE(enorme);
    EXPECT_EQ(enorme.error().mensagem, "Sem conexão com o site (error decoding response body).");
    // The site did answer 200, but the failure is the client's own, so no status is passed on and
    // the code is "network".
    EXPECT_EQ(enorme.error().status, 0);
    EXPECT_EQ(enorme.error().codigo, "network");
}

} // namespace
} // namespace vantorell
