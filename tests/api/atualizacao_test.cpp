/*
 * Checks how the answer of a version lookup becomes an item's update state, and which request the
 * lookup sends. The tests script a version route on a fake site, describe an item and call
 * preencher_atualizacao, or call buscar_versao_assinada directly for the address and query. A
 * fixed clock keeps the age of a signature the same on each run, and the configuration carries the
 * key that signed answers are checked against. Expected notices are built with the translation
 * functions, so they follow the language in use.
 */
#include "api/atualizacao.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "cenario_site.hpp"
#include "lib/mensagens.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

using teste::CenarioSite;
using teste::claims_de_teste;
using teste::RespostaFalsa;
using teste::versao_assinada;

// The one instant that the clock and the signed claims share, in milliseconds; ages are written as
// kAgora minus an offset.
constexpr std::int64_t kAgora = 1'760'000'000'000;
constexpr std::string_view kSlug = "cortes-rapidos";

// The change entry expected from an answer made by assinada(). Its time repeats the kAgora - 1000
// put in the claims there, so the two must be changed together.
Mudanca mudanca_de_teste(const std::string& versao) {
    return Mudanca{versao, "stable", kAgora - 1000, "Correções."};
}

// A release signed one second before the clock's present, so its age never gets in the way. The
// optional latest travels beside the signed claims and lets a case make the two disagree.
RespostaFalsa assinada(const std::string& versao, std::optional<std::string> latest = {}) {
    return versao_assinada(claims_de_teste(std::string(kSlug), versao, kAgora - 1000),
                           std::move(latest));
}

// Each answer of the stable lookup and the item state it gives.
TEST(PreencherAtualizacao, TabelaDeResultados) {
    CenarioSite c;
    const Configuracao configuracao = teste::configuracao_com_chave(c.site);
    const RelogioFixo relogio(kAgora);
    // A refused signature gives one fixed sentence with the reason inside it; the cases below
    // supply only the reason, itself translated.
    auto recusada = [](std::string_view e) {
        return traduzir_preencher("Versão recusada por segurança: {e}.", {{"e", e}});
    };
    struct Caso {
        std::string nome;
        RespostaFalsa resposta;
        std::optional<std::string> instalada;
        AtualizacaoDoItem esperado;
    };
    // An error answer shows the site's own text when it has one, else the status, and only the
    // exact code unknown_product gets the special notice. An unsigned latest fills ultima but
    // never sets atualizacao. With a signed release the signed version wins: 2.0.0 is reported
    // although latest says 9.9.9. Versions compare by number, so 1.9.10 is older than 2.0.0 and
    // 2.0 equals it. The age case lies one millisecond past seven days (7 * 86,400,000 =
    // 604,800,000).
    std::vector<Caso> casos = {
        {"produto desconhecido",
         RespostaFalsa::json(R"({"error":"Produto desconhecido.","code":"unknown_product"})", 404),
         "1.0.0",
         {.aviso = traduzir("Atualização pelo app ainda não disponível para esta extensão.")}},
        {"codigo com sufixo",
         RespostaFalsa::json(R"({"error":"Produto desconhecido.","code":"unknown_product2"})", 404),
         "1.0.0",
         {.aviso = "Produto desconhecido."}},
        {"codigo em outra caixa",
         RespostaFalsa::json(R"({"code":"Unknown_Product"})", 404),
         "1.0.0",
         {.aviso = traduzir_preencher("O site respondeu {status}.", {{"status", 404}})}},
        {"erro do servidor",
         RespostaFalsa::json("<html/>", 503),
         std::nullopt,
         {.aviso = traduzir_preencher("O site respondeu {status}.", {{"status", 503}})}},
        {"resposta ilegivel",
         RespostaFalsa::json(R"({"latest":1})"),
         "1.0.0",
         {.aviso = traduzir_preencher("Sem conexão com o site ({e}).",
                                      {{"e", "error decoding response body"}})}},
        {"resposta vazia",
         RespostaFalsa::json("{}"),
         "1.0.0",
         {.aviso = traduzir("Ainda não há versão publicada.")}},
        {"so latest", RespostaFalsa::json(R"({"latest":"1.4.0"})"), "1.0.0", {.ultima = "1.4.0"}},
        {"latest e manifesto sem assinatura",
         RespostaFalsa::json(R"({"latest":"1.4.0","manifest":"e30="})"),
         "1.0.0",
         {.ultima = "1.4.0"}},
        {"assinatura sem manifesto",
         RespostaFalsa::json(R"({"manifestSignature":"e30=","manifest":null})"),
         "1.0.0",
         {.aviso = traduzir("Ainda não há versão publicada.")}},
        {"versao assinada mais nova",
         assinada("2.0.0", "9.9.9"),
         "1.9.10",
         {.ultima = "2.0.0", .atualizacao = true, .mudancas = {mudanca_de_teste("2.0.0")}}},
        {"versao assinada igual",
         assinada("2.0.0"),
         "2.0",
         {.ultima = "2.0.0", .mudancas = {mudanca_de_teste("2.0.0")}}},
        {"versao assinada mais velha",
         assinada("2.0.0"),
         "2.0.1",
         {.ultima = "2.0.0", .mudancas = {mudanca_de_teste("2.0.0")}}},
        {"sem versao instalada",
         assinada("2.0.0"),
         std::nullopt,
         {.ultima = "2.0.0", .mudancas = {mudanca_de_teste("2.0.0")}}},
        {"assinada para outro produto",
         versao_assinada(claims_de_teste("outro", "2.0.0", kAgora), "2.0.0"),
         "1.0.0",
         {.aviso =
              recusada(traduzir_preencher("a versão assinada é de {produto}, não de {esperado}",
                                          {{"produto", "outro"}, {"esperado", kSlug}}))}},
        {"assinatura antiga",
         versao_assinada(claims_de_teste(std::string(kSlug), "2.0.0", kAgora - 604'800'001),
                         "2.0.0"),
         "1.0.0",
         {.aviso = recusada(traduzir("assinatura antiga demais"))}},
        {"assinada por outra chave",
         versao_assinada(claims_de_teste(std::string(kSlug), "2.0.0", kAgora), "2.0.0",
                         teste::outra_chave_rsa()),
         "1.0.0",
         {.aviso = recusada(traduzir("a assinatura não confere"))}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Scripts the stable route anew for this case; site and client are shared by the whole
        // table.
        teste::rota_versao_estavel(c.site, caso.resposta);
        const ItemParaAtualizacao item{.slug = std::string(kSlug),
                                       .plataformas = {"mac"},
                                       .semSuporteMac = false,
                                       .instalada = caso.instalada,
                                       .canal = std::nullopt};
        // The items here list "mac", so nesteSistema is true in each result, even a failed one; it
        // is set here to keep the table to what the lookup decides.
        AtualizacaoDoItem esperado = caso.esperado;
        esperado.nesteSistema = true;
        EXPECT_EQ(preencher_atualizacao(item, c.cliente, configuracao, relogio), esperado);
    }
}

// With no connection at all, the failure becomes a notice and the rest of the state keeps its
// defaults.
TEST(PreencherAtualizacao, SemRedeOAvisoEAMensagemDaFalha) {
    teste::PortaFechada fechada;
    CenarioSite c;
    Configuracao fora = teste::configuracao_com_chave(c.site);
    // Sends connections for site.test:443 to a closed local port, so the refusal is immediate and
    // needs no outside network.
    fora.conectar_a = {"site.test:443:127.0.0.1:" + std::to_string(fechada.porta())};
    const ItemParaAtualizacao item{.slug = std::string(kSlug),
                                   .plataformas = {},
                                   .semSuporteMac = false,
                                   .instalada = std::nullopt,
                                   .canal = std::nullopt};
    const AtualizacaoDoItem a =
        preencher_atualizacao(item, c.outro_cliente(fora), fora, RelogioFixo(kAgora));
    // The client's own description (it names the elapsed time) sits inside the template.
    const std::string modelo = traduzir_preencher("Sem conexão com o site ({e}).", {{"e", "\x01"}});
    // The \x01 byte stands where the description goes and splits the translated sentence into the
    // text before and after it, whatever the language's word order.
    const auto corte = modelo.find('\x01');
    ASSERT_TRUE(a.aviso.has_value());
    EXPECT_TRUE(a.aviso->starts_with(modelo.substr(0, corte))) << *a.aviso;
    EXPECT_TRUE(a.aviso->ends_with(modelo.substr(corte + 1))) << *a.aviso;
    // The model holds one byte in place of the description, so being longer proves that a real
    // description was filled in.
    EXPECT_GT(a.aviso->size(), modelo.size()) << *a.aviso;
    // With the notice removed, comparing against a default object covers the remaining members at
    // once, nesteSistema included, since the item lists no platforms.
    AtualizacaoDoItem resto = a;
    resto.aviso.reset();
    EXPECT_EQ(resto, AtualizacaoDoItem{});
}

// The platform flags come from the item whatever the lookup gives.
TEST(PreencherAtualizacao, PlataformaEFaltaDeSuporte) {
    CenarioSite c;
    teste::rota_versao_estavel(c.site, RespostaFalsa::json(R"({"latest":"1.0"})"));
    struct Caso {
        std::vector<std::string> plataformas;
        bool sem_suporte;
        bool neste_sistema;
    };
    // The platform name must match exactly, so "Mac" does not count. The last row has both flags
    // true: lacking support is copied from the item and not derived from its platforms.
    for (const Caso& caso : std::vector<Caso>{{{}, false, false},
                                              {{"windows"}, true, false},
                                              {{"Mac"}, false, false},
                                              {{"windows", "mac"}, true, true}}) {
        const ItemParaAtualizacao item{.slug = std::string(kSlug),
                                       .plataformas = caso.plataformas,
                                       .semSuporteMac = caso.sem_suporte,
                                       .instalada = std::nullopt,
                                       .canal = std::nullopt};
        const AtualizacaoDoItem a = preencher_atualizacao(
            item, c.cliente, teste::configuracao_com_chave(c.site), RelogioFixo(kAgora));
        EXPECT_EQ(a.nesteSistema, caso.neste_sistema);
        EXPECT_EQ(a.semSuporteAqui, caso.sem_suporte);
        // The version is the same in each row, which shows that an unsupported platform does not
        // stop the lookup.
        EXPECT_EQ(a.ultima, "1.0");
    }
}

// Only the exact channel "beta" asks the beta endpoint; the query is form-encoded.
TEST(BuscarVersaoAssinada, EscolheOEnderecoEMontaAConsulta) {
    // The two routes answer different versions, so latest also tells which endpoint was asked.
    CenarioSite c;
    teste::rota_versao_estavel(c.site, RespostaFalsa::json(R"({"latest":"1.0"})"));
    teste::rota_versao_beta(c.site, RespostaFalsa::json(R"({"latest":"2.0-beta"})"));
    struct Caso {
        std::optional<std::string> canal;
        std::optional<std::string> instalada;
        std::string caminho;
        std::string consulta;
        std::string latest;
    };
    // The slug is picked for its encoding: the space becomes "+", "á" its two UTF-8 bytes %C3%A1,
    // "~" %7E and "/" %2F, while "*-._" pass unchanged. "Beta" and "beta " fall back to stable. A
    // missing version leaves the parameter out, and "1 2&3=4" must be escaped to 1+2%263%3D4 or it
    // would split into further parameters. The beta query carries no channel.
    const std::vector<Caso> casos = {
        {"beta", "1.2", "/api/app/atualizacao-beta",
         "product=corte+%C3%A1gil*-._%7E%2F&version=1.2", "2.0-beta"},
        {"beta", std::nullopt, "/api/app/atualizacao-beta", "product=corte+%C3%A1gil*-._%7E%2F",
         "2.0-beta"},
        {std::nullopt, "1.2", "/api/v1/updates",
         "product=corte+%C3%A1gil*-._%7E%2F&channel=stable&version=1.2", "1.0"},
        {"Beta", std::nullopt, "/api/v1/updates",
         "product=corte+%C3%A1gil*-._%7E%2F&channel=stable", "1.0"},
        {"beta ", "1 2&3=4", "/api/v1/updates",
         "product=corte+%C3%A1gil*-._%7E%2F&channel=stable&version=1+2%263%3D4", "1.0"},
        {"stable", std::nullopt, "/api/v1/updates",
         "product=corte+%C3%A1gil*-._%7E%2F&channel=stable", "1.0"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.canal.value_or("<sem canal>"));
        // The site keeps its requests across rounds; without this the count of one below would
        // fail from the second case on.
        c.site.esquecer_pedidos();
        const auto info =
            buscar_versao_assinada(c.cliente, "corte ágil*-._~/", caso.instalada, caso.canal);
        ASSERT_TRUE(info.has_value()) << info.error().mensagem;
        EXPECT_EQ(info->latest, caso.latest);
        const auto pedidos = c.site.pedidos();
        // Must stop the test on failure, because the next lines index the list.
        ASSERT_EQ(pedidos.size(), 1U);
        EXPECT_EQ(pedidos[0].metodo, "GET");
        EXPECT_EQ(pedidos[0].caminho, caso.caminho);
        EXPECT_EQ(pedidos[0].consulta, caso.consulta);
    }
}

// Ties the two halves together: the item's channel picks the endpoint, and the signed answer from
// there is verified and compared like a stable one.
TEST(PreencherAtualizacao, ItemBetaUsaOEnderecoBeta) {
    CenarioSite c;
    // No stable route is scripted, so the expected version can only come from the beta one.
    teste::rota_versao_beta(c.site, assinada("3.0.0"));
    const ItemParaAtualizacao item{.slug = std::string(kSlug),
                                   .plataformas = {"mac"},
                                   .semSuporteMac = false,
                                   .instalada = "2.9",
                                   .canal = "beta"};
    const AtualizacaoDoItem a = preencher_atualizacao(
        item, c.cliente, teste::configuracao_com_chave(c.site), RelogioFixo(kAgora));
    EXPECT_EQ(a.ultima, "3.0.0");
    // Installed 2.9 is older than the signed 3.0.0.
    EXPECT_TRUE(a.atualizacao);
    const auto pedidos = c.site.pedidos("GET", "/api/app/atualizacao-beta");
    ASSERT_EQ(pedidos.size(), 1U);
    EXPECT_EQ(pedidos[0].consulta, "product=cortes-rapidos&version=2.9");
}

} // namespace
} // namespace vantorell
