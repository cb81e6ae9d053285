/*
 * Runs the install, list and uninstall commands against a fake site and checks result rows, error
 * texts, progress phases and what is left on disk. Each test registers effects in a
 * `CenarioEfeitos` and asks it for an environment built around a launcher: one that runs the real
 * helper on a temporary root, or a scripted one that returns a fixed answer and records its
 * arguments. An install checks the request, takes the gate, asks the hosts guard, reads the
 * catalog, prepares each effect, asks the guard again and then launches once for all prepared
 * effects. The recorded arguments therefore also prove when no password prompt happened.
 */
#include "apoio/juntar.hpp"
#include "cenario_efeitos.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace teste;
using Fases = std::vector<std::string>;

// Expected for the prepared effects that come after the one that failed: the helper stops at the
// first failure, so these were never attempted.
const std::string nao_instalado = "Não instalado: o anterior falhou.";
const std::string recusada = "A permissão de administrador foi recusada. Nada foi alterado.";

// The text is what the helper would have reported, its exit code followed by a newline; `false`
// means the user did not refuse the prompt. Nothing runs, so the disk stays as the test left it.
std::shared_ptr<ElevadorRoteirizado> roteiro(std::string saida) {
    return std::make_shared<ElevadorRoteirizado>(SaidaElevada{std::move(saida), false});
}

TEST(InstalarEfeitos, DoSiteAteAPastaDoEfeito) {
    CenarioEfeitos c;
    c.efeito("brilho", "Brilho", {"Foo.aex", "Bar.aex"}, "1.2.0");
    // Kept in a variable because the listing below reuses its clock, `a.agora`.
    const auto a = c.ambiente(c.ajudante_real());
    const auto linhas = instalar_efeitos(*c.estado.estado, a, {"brilho"});
    ASSERT_TRUE(linhas.has_value()) << linhas.error().mensagem;
    EXPECT_EQ(*linhas, (std::vector<ResultadoEfeito>{{"brilho", "1.2.0", std::nullopt}}));
    // The exact sequence matters: a missing, repeated or reordered phase fails the comparison.
    EXPECT_EQ(c.fases("brilho"),
              (Fases{"conferindo", "baixando", "baixado", "permissao", "pronto"}));
    const auto bytes = c.pacotes["brilho"].size();
    // Received and total are both the full package size, so the download reports its end. The
    // earlier `conferindo` event has no total, because no size is known at that point.
    EXPECT_EQ(c.eventos[1], (EventoProgresso{"brilho", "baixando", bytes, bytes}));
    EXPECT_EQ(c.eventos[0], (EventoProgresso{"brilho", "conferindo", 0, std::nullopt}));
    EXPECT_EQ(ler_arquivo(c.disco.efeito("Brilho") / "versao.txt"), "1.2.0");
    // The catalog lists `Bar.aex`, but what lands on disk is the bundle `Bar.plugin`; the
    // extension is swapped on the way.
    EXPECT_TRUE(fs::exists(c.disco.efeito("Brilho") / "Bar.plugin/Contents/MacOS/Bar"));
    ASSERT_EQ(c.baixados.size(), 1u);
    // The name joins slug and version, and the folder lies under the temporary home. The file must
    // be gone once the install ends, success included.
    EXPECT_EQ(c.baixados[0],
              c.home.caminho() / "Library/Caches/Vantorell/App/downloads" / "brilho-1.2.0.zip");
    EXPECT_FALSE(fs::exists(c.baixados[0]));
    // One look comes before anything is asked of the site, the other just before the launch, since
    // a host can be opened while packages download.
    EXPECT_EQ(c.consultas_de_hosts, 2);
    // The gate is free again.
    EXPECT_TRUE(c.estado.estado->operacao.tentar().has_value());

    // The list sees it installed and current.
    const auto lista = listar_efeitos(*c.estado.estado, c.configuracao, a.agora);
    ASSERT_TRUE(lista.has_value());
    ASSERT_EQ(lista->size(), 1u);
    const auto json = efeito_lista_em_json(lista->front());
    std::vector<std::string> chaves;
    // Collects the keys in iteration order. A default `nlohmann::json` would sort them, so this
    // expectation, which is not alphabetical, holds only if the command builds an order-keeping
    // object.
    for (const auto& item : json.items()) {
        chaves.push_back(item.key());
    }
    EXPECT_EQ(chaves,
              (std::vector<std::string>{"slug", "nome", "resumo", "instalada", "ultima",
                                        "atualizacao", "mudancas", "aviso", "nesteSistema"}));
    // Comparing the dumped text also fixes the order of the inner keys, which comparing values
    // would not.
    EXPECT_EQ(json["instalada"].dump(), R"({"versao":"1.2.0","completo":true,"caminho":")" +
                                            c.disco.efeito("Brilho").string() + "\"}");
    EXPECT_EQ(json["ultima"], "1.2.0");
    EXPECT_EQ(json["aviso"], nullptr);
    EXPECT_EQ(json["nesteSistema"], true);
    EXPECT_EQ(json["mudancas"].size(), 1u);
    // Installed and latest are both 1.2.0, so no update is offered.
    EXPECT_FALSE(lista->front().atualizacao);
}

TEST(InstalarEfeitos, FalhaNaPreparacaoNaoImpedeOsOutros) {
    // Only `a` and `c` are registered; `b` is requested but absent from the catalog.
    CenarioEfeitos c;
    c.efeito("a", "Alfa", {"A.aex"}, "1.0");
    c.efeito("c", "Gama", {"C.aex"}, "3.0");
    const auto linhas =
        instalar_efeitos(*c.estado.estado, c.ambiente(c.ajudante_real()), {"a", "b", "c"});
    ASSERT_TRUE(linhas.has_value());
    // Rows do not follow the request order a, b, c. Preparation failures come first, then the
    // effects that reached the helper, in their requested order.
    EXPECT_EQ(*linhas, (std::vector<ResultadoEfeito>{{"b", std::nullopt, "Efeito desconhecido."},
                                                     {"a", "1.0", std::nullopt},
                                                     {"c", "3.0", std::nullopt}}));
    EXPECT_EQ(c.fases("a").back(), "pronto");
    EXPECT_EQ(c.fases("c").back(), "pronto");
    // An effect that is not in the catalog emits no event at all, not even `conferindo`.
    EXPECT_EQ(c.fases("b"), Fases{});
    EXPECT_EQ(ler_arquivo(c.disco.efeito("Gama") / "versao.txt"), "3.0");
}

TEST(InstalarEfeitos, PedidoInvalidoAntesDoPortao) {
    CenarioEfeitos c;
    std::vector<std::string> dezessete;
    for (int i = 0; i < 17; ++i) {
        dezessete.push_back(juntar("e", i));
    }
    auto elevador = roteiro("0\n");
    // No names, 17 names, an upper-case letter among valid names, a 41-character name and an empty
    // name. One bad name refuses the whole request.
    for (const auto& slugs :
         {std::vector<std::string>{}, dezessete, std::vector<std::string>{"ok", "Maiuscula"},
          std::vector<std::string>{std::string(41, 'a')}, std::vector<std::string>{""}}) {
        // The gate is held elsewhere: an invalid request is refused before it is looked at.
        auto permissao = c.estado.estado->operacao.tentar();
        const auto r = instalar_efeitos(*c.estado.estado, c.ambiente(elevador), slugs);
        ASSERT_FALSE(r.has_value());
        // If the gate were looked at first, the message would be the one about another operation
        // in progress.
        EXPECT_EQ(r.error().mensagem, "Efeito inválido.");
        EXPECT_EQ(r.error().codigo, std::nullopt);
    }
    EXPECT_TRUE(c.site.pedidos().empty());
    EXPECT_EQ(c.consultas_de_hosts, 0);
}

TEST(InstalarEfeitos, PortaoHostsECatalogo) {
    CenarioEfeitos c;
    c.efeito("a", "Alfa", {"A.aex"}, "1.0");
    auto elevador = roteiro("0\n");
    {
        // Held only inside this block; leaving it frees the gate, which the calls below need.
        auto permissao = c.estado.estado->operacao.tentar();
        const auto r = instalar_efeitos(*c.estado.estado, c.ambiente(elevador), {"a"});
        EXPECT_EQ(r.error().mensagem, "Outra operação está em andamento.");
        EXPECT_EQ(r.error().codigo, std::nullopt);
    }
    // An open host at the first look fails the whole call with its code, and the site receives no
    // request. At the second look the same error becomes the text of a row instead.
    c.hosts.push_back(std::unexpected(erro_com_codigo("Feche o Premiere.", "host_aberto")));
    auto r = instalar_efeitos(*c.estado.estado, c.ambiente(elevador), {"a"});
    EXPECT_EQ(r.error().codigo, "host_aberto");
    EXPECT_TRUE(c.site.pedidos().empty());

    c.site.rota("GET", "/api/app/catalogo", RespostaFalsa::json(R"({"error":"fora"})", 503));
    r = instalar_efeitos(*c.estado.estado, c.ambiente(elevador), {"a"});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(elevador->recebidos.empty());
    // A failure halfway must also release the gate, or every later operation would be refused.
    EXPECT_TRUE(c.estado.estado->operacao.tentar().has_value());
}

// A host opened during the preparation: nothing is launched, every package goes, and the
// first prepared effect carries the guard's text.
TEST(InstalarEfeitos, HostAbertoAntesDoPedidoDeSenha) {
    CenarioEfeitos c;
    c.efeito("a", "Alfa", {"A.aex"}, "1.0");
    c.efeito("b", "Beta", {"B.aex"}, "2.0");
    // The first look finds the hosts closed and the second finds one open, which places the
    // failure after both packages were downloaded.
    c.hosts.push_back({});
    c.hosts.push_back(std::unexpected(erro_com_codigo("Feche o After Effects.", "host_aberto")));
    auto elevador = roteiro("0\n");
    const auto r = instalar_efeitos(*c.estado.estado, c.ambiente(elevador), {"a", "b"});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<ResultadoEfeito>{{"a", std::nullopt, "Feche o After Effects."},
                                                {"b", std::nullopt, nao_instalado}}));
    EXPECT_TRUE(elevador->recebidos.empty());
    // `permissao` is emitted before the second look at the hosts, so it appears although no prompt
    // was shown.
    EXPECT_EQ(c.fases("a"), (Fases{"conferindo", "baixando", "baixado", "permissao"}));
    for (const auto& p : c.baixados) {
        EXPECT_FALSE(fs::exists(p)) << p;
    }
}

TEST(InstalarEfeitos, LeituraDoCodigoDoAjudante) {
    const std::string mudou =
        "O pacote mudou depois de conferido. Nada foi instalado; tente de novo.";
    const std::string desconhecido = "Não foi possível saber se o instalador terminou bem.";
    // One answer from the launcher and the error expected for each of the four effects; no error
    // means installed.
    struct Caso {
        std::expected<SaidaElevada, ErroElevacao> resposta;
        std::vector<std::optional<std::string>> erros; // per effect a, b, c, d
    };
    // Codes from 100 up carry the effect's position in the hundreds and the reason in the rest:
    // 311 is the third effect with reason 11, so a and b are installed, c gets the reason and d
    // was not attempted. 10 has no position and falls on the first effect. 1715 names a 17th
    // effect among four and 400 has a position without a reason, so both count as unknown, as does
    // an empty text. The empty text with `true` is a refusal instead.
    const std::vector<Caso> casos = {
        {SaidaElevada{"0\n", false}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {SaidaElevada{"311\n", false}, {std::nullopt, std::nullopt, mudou, nao_instalado}},
        {SaidaElevada{"10\n", false},
         {"Pedido inválido ao instalador.", nao_instalado, nao_instalado, nao_instalado}},
        {SaidaElevada{"-1\n", false},
         {"O instalador terminou com o código -1.", nao_instalado, nao_instalado, nao_instalado}},
        {SaidaElevada{"1715\n", false},
         {desconhecido, nao_instalado, nao_instalado, nao_instalado}},
        {SaidaElevada{"400\n", false}, {desconhecido, nao_instalado, nao_instalado, nao_instalado}},
        {SaidaElevada{"", false}, {desconhecido, nao_instalado, nao_instalado, nao_instalado}},
        {SaidaElevada{"", true}, {recusada, nao_instalado, nao_instalado, nao_instalado}},
        {std::unexpected(ErroElevacao{FalhaElevacao::sem_acompanhar, "x"}),
         {"O instalador não pôde ser acompanhado.", nao_instalado, nao_instalado, nao_instalado}},
    };
    for (const Caso& caso : casos) {
        CenarioEfeitos c;
        const std::vector<std::string> slugs = {"a", "b", "c", "d"};
        for (const std::string& s : slugs) {
            // Gives "PastaA" to "PastaD": for 'c', 'A' + 2 is 'C'. Letters are used because a
            // folder name with a digit, such as "Pasta1", is refused.
            c.efeito(s, "Pasta" + std::string(1, static_cast<char>('A' + (s[0] - 'a'))), {"X.aex"},
                     "1.0");
        }
        auto elevador = std::make_shared<ElevadorRoteirizado>(caso.resposta);
        const auto r = instalar_efeitos(*c.estado.estado, c.ambiente(elevador), slugs);
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(r->size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ((*r)[i].slug, slugs[i]);
            EXPECT_EQ((*r)[i].erro, caso.erros[i]) << i;
            // Each row has either a version or an error, never both or neither, and `pronto` ends
            // the phases only of effects that have a version.
            EXPECT_EQ((*r)[i].versao.has_value(), !caso.erros[i].has_value()) << i;
            EXPECT_EQ(c.fases(slugs[i]).back() == "pronto", !caso.erros[i].has_value()) << i;
        }
        // One prompt for all four, with their groups in order.
        ASSERT_EQ(elevador->recebidos.size(), 1u);
        const auto& args = elevador->recebidos[0];
        // The mode plus four groups of five: package path, digest, folder, version and file list.
        // The fourth group's folder is thus at 1 + 15 + 2 = 18.
        ASSERT_EQ(args.size(), 21u);
        EXPECT_EQ(args[0], "--efeito-instalar");
        EXPECT_EQ(args[3], "PastaA");
        EXPECT_EQ(args[4], "1.0");
        EXPECT_EQ(args[5], "X.aex");
        EXPECT_EQ(args[1 + 5 * 3 + 2], "PastaD");
        EXPECT_EQ(args[2], c.pacotes.count("a") ? sha256_hex(c.pacotes["a"]) : "");
        for (const auto& p : c.baixados) {
            EXPECT_FALSE(fs::exists(p)) << p;
        }
    }
}

TEST(InstalarEfeitos, FalhasDePreparacao) {
    CenarioEfeitos c;
    c.efeito("sem-mac", "SemMac", {"A.aex"}, "1.0");
    c.efeitos.back()["plataformas"] = {"windows"};
    c.efeito("sem-assinatura", "SemAss", {"A.aex"}, "1.0");
    c.versoes["sem-assinatura"] = RespostaFalsa::json(R"({"latest":"1.0"})");
    c.efeito("digesto", "Digesto", {"A.aex"}, "1.0");
    // `efeito` has already signed the version for the original bytes, so changing the package
    // afterwards makes its digest differ.
    c.pacotes["digesto"] += "lixo";
    // The catalog lists A and B while the package holds only A's bundle.
    c.efeito("incompleto", "Incompleto", {"A.aex", "B.aex"}, "1.0", bundle_completo("A"));
    c.efeito("pasta-ruim", "Pasta1", {"A.aex"}, "1.0");
    c.efeito("outro-produto", "Outro", {"A.aex"}, "1.0");
    // A correctly signed answer, but for the product `digesto`. The signature alone must not be
    // enough; the product has to match too.
    c.versoes["outro-produto"] = c.versoes["digesto"];
    // Matches the whole product value, either followed by `&` or at the end of the query, so that
    // one slug cannot answer for a longer one that starts with it. `versoes` is captured by
    // reference, so the changes made below still count when the request arrives.
    c.site.rota("GET", "/api/v1/updates", [&](const PedidoRecebido& p) {
        for (const auto& [slug, resposta] : c.versoes) {
            if (p.consulta.find("product=" + slug + "&") != std::string::npos ||
                p.consulta.ends_with("product=" + slug)) {
                return resposta;
            }
        }
        return RespostaFalsa::json(R"({"error":"Produto desconhecido."})", 404);
    });
    c.efeito("sumiu", "Sumiu", {"A.aex"}, "1.0");
    // In the catalog but without a version: the route answers 404, and the site's own text becomes
    // the effect's error.
    c.versoes.erase("sumiu");
    auto elevador = roteiro("0\n");
    const auto r = instalar_efeitos(*c.estado.estado, c.ambiente(elevador),
                                    {"sem-mac", "sem-assinatura", "digesto", "incompleto",
                                     "pasta-ruim", "outro-produto", "sumiu"});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 7u);
    EXPECT_EQ((*r)[0].erro, "Os efeitos ainda não existem para o Mac.");
    EXPECT_EQ((*r)[1].erro, "O site não entregou uma versão assinada; tente mais tarde.");
    EXPECT_EQ((*r)[2].erro, "O arquivo baixado não confere com a versão assinada. Nada foi "
                            "instalado; tente de novo.");
    EXPECT_EQ((*r)[3].erro, "Pacote recusado: falta B.plugin no pacote.");
    EXPECT_EQ((*r)[4].erro, "efeito pasta-ruim com pasta inválida");
    EXPECT_TRUE((*r)[5].erro.has_value());
    // Only the presence of the expected product's name is required, not the full wording.
    EXPECT_NE((*r)[5].erro->find("outro-produto"), std::string::npos) << *(*r)[5].erro;
    EXPECT_EQ((*r)[6].erro, "Produto desconhecido.");
    // Nothing prepared: no prompt at all, and the refused packages are gone.
    EXPECT_TRUE(elevador->recebidos.empty());
    for (const auto& p : c.baixados) {
        EXPECT_FALSE(fs::exists(p)) << p;
    }
}

TEST(DesinstalarEfeito, CasosETextos) {
    CenarioEfeitos c;
    c.efeito("brilho", "Brilho", {"Foo.aex"}, "1.0");
    c.efeito("vazio", "Vazio", {"Foo.aex"}, "1.0");
    // A version file without any bundle does not count as installed.
    escrever_arquivo(c.disco.efeito("Vazio") / "versao.txt", "1.0");
    escrever_arquivo(c.disco.efeito("Brilho") / "Foo.plugin/Contents/MacOS/Foo", "x");
    escrever_arquivo(c.disco.efeito("Brilho") / "versao.txt", "1.0");
    Estado& e = *c.estado.estado;

    EXPECT_EQ(desinstalar_efeito(e, c.ambiente(roteiro("0\n")), "Brilho").error().mensagem,
              "Efeito inválido.");
    EXPECT_EQ(desinstalar_efeito(e, c.ambiente(roteiro("0\n")), "nada").error().mensagem,
              "Efeito desconhecido.");
    EXPECT_EQ(desinstalar_efeito(e, c.ambiente(roteiro("0\n")), "vazio").error().mensagem,
              "Este efeito não está instalado.");
    // The scripted launcher leaves the disk alone, so `brilho` remains installed for the calls
    // that follow.
    EXPECT_EQ(desinstalar_efeito(e, c.ambiente(roteiro("13\n")), "brilho").error().mensagem,
              "Não foi possível gravar na pasta de plug-ins da Adobe.");
    // A removal has a single effect, so its code is not split into position and reason: 113 is
    // reported whole, whereas an install would read it as the first effect with reason 13.
    EXPECT_EQ(desinstalar_efeito(e, c.ambiente(roteiro("113\n")), "brilho").error().mensagem,
              "O instalador terminou com o código 113.");
    auto recusado = std::make_shared<ElevadorRoteirizado>(SaidaElevada{"", true});
    const auto r = desinstalar_efeito(e, c.ambiente(recusado), "brilho");
    EXPECT_EQ(r.error().mensagem, recusada);
    EXPECT_EQ(r.error().codigo, std::nullopt);
    // The helper gets the folder's name and the file list, not a path.
    EXPECT_EQ(recusado->recebidos.at(0),
              (std::vector<std::string>{"--efeito-remover", "Brilho", "Foo.aex"}));

    // For real: the helper removes the bundle, the version file and the empty folders.
    ASSERT_TRUE(desinstalar_efeito(e, c.ambiente(c.ajudante_real()), "brilho").has_value());
    EXPECT_FALSE(fs::exists(c.disco.efeito("Brilho")));
    // Removal emits no progress events, in the failed attempts as well as in the real one.
    EXPECT_TRUE(c.eventos.empty());
    EXPECT_TRUE(e.operacao.tentar().has_value());
}

} // namespace
} // namespace vantorell
