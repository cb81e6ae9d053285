// The application's own update through the real commands, the real facility and the fake
// site: what the check keeps in the state, the gate, the progress events, and each failure
// leaving the running executable as it was.
#include "apoio/casca_gravadora.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/minisign_teste.hpp"
#include "apoio/site_falso.hpp"
#include "estado_teste.hpp"
#include "lib/atualizacao_app.hpp"
#include "lib/comandos_quadro.hpp"
#include "lib/mensagens.hpp"
#include "plataforma/linux/atualizador_linux.hpp"

#include <atomic>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::chave_do_atualizador;
using teste::Entrega;
using teste::RespostaFalsa;

// What the executable holds before an update. It differs from `novo_`, so reading the file back
// tells whether the swap took place.
constexpr std::string_view kVelho = "#!/bin/sh\necho velho\n";

// The real facility; its restart is only recorded, since it would replace the test program.
class AtualizadorSemReinicio final : public Atualizador {
public:
    // Owns the real facility but only borrows the counter, which the fixture keeps, so the count
    // can still be read after this wrapper is gone.
    AtualizadorSemReinicio(std::unique_ptr<Atualizador> real, std::atomic<int>& reinicios)
        : real_(std::move(real)), reinicios_(reinicios) {}
    std::expected<std::optional<AtualizacaoApp>, std::string> procurar() override {
        return real_->procurar();
    }
    std::expected<void, std::string> baixar_e_instalar(const AtualizacaoApp& a,
                                                       const AoReceberPedaco& f) override {
        return real_->baixar_e_instalar(a, f);
    }
    // Returning at all means the restart failed, so the caller goes down its failure path with
    // this text. The count shows that the install got as far as restarting.
    std::string reiniciar() override {
        ++reinicios_;
        return "execve falhou de propósito";
    }

private:
    std::unique_ptr<Atualizador> real_;
    std::atomic<int>& reinicios_;
};

// Gives each test its own site, folder, executable and state. The helpers and the factory read
// `configuracao_` at the moment of the call, so a test may change a setting between a check and an
// install and the next facility sees it.
class AtualizacaoAppTeste : public ::testing::Test {
protected:
    AtualizacaoAppTeste() {
        configuracao_ = site_.configuracao();
        configuracao_.versao_app = "0.1.5";
        configuracao_.chave_publica_atualizador = chave_do_atualizador().publica_arquivo();
        // Also handed to the facility as its stall limit by the factory below. It is kept short so
        // that a download that goes silent fails in under a second instead of holding up the test.
        configuracao_.limite_leitura_download = std::chrono::milliseconds(700);
        executavel_ = pasta_.caminho() / "vantorell-app";
        teste::escrever_arquivo(executavel_, kVelho);
        fs::permissions(executavel_, fs::perms(0755));
        // Built only after the settings above are complete, because the state is created from
        // them.
        estado_ =
            teste::criar_estado_de_teste(configuracao_, home_.caminho() / "sessao.bin").estado;
        // Captures `this` and builds a new facility per call from the current settings, which is
        // how clearing the public key in one refusal case takes effect.
        fabrica_ = [this](std::vector<std::string> enderecos)
            -> std::expected<std::unique_ptr<Atualizador>, std::string> {
            // The copy has to come before the move further down; afterwards `enderecos` no longer
            // reliably holds the list that the tests compare.
            enderecos_pedidos_ = enderecos;
            OpcoesAtualizadorLinux o;
            o.versao_atual = configuracao_.versao_app;
            o.chave_publica = configuracao_.chave_publica_atualizador;
            o.enderecos = std::move(enderecos);
            // The swap is aimed at the file in the temporary folder, not at the running test
            // program.
            o.executavel = executavel_;
            // System and architecture are fixed instead of detected, so the request carries
            // `alvo=linux-x86_64` whatever machine runs the test.
            o.sistema = "linux";
            o.arquitetura = "x86_64";
            o.rede = configuracao_;
            o.limite_parada = configuracao_.limite_leitura_download;
            return std::make_unique<AtualizadorSemReinicio>(criar_atualizador_linux(std::move(o)),
                                                            reinicios_);
        };
        // Members are initialised before the constructor body, so `novo_` is ready here although
        // it is declared last. By default a test therefore finds 0.2.0 on offer against the
        // installed 0.1.5.
        oferecer("0.2.0", novo_);
    }

    // Sets both the update description and the download it points to; a later call replaces both
    // routes. Passing no notes leaves the key out altogether, and passing another key gives a
    // well-formed signature from the wrong signer.
    void oferecer(std::string versao, const std::string& conteudo,
                  std::optional<std::string> notas = "Correções.",
                  Entrega entrega = Entrega::normal,
                  const teste::ChaveMinisignTeste& chave = chave_do_atualizador()) {
        // The signature covers `conteudo` as given here. A test that afterwards replaces only the
        // download route serves bytes this signature does not match.
        nlohmann::json r = {{"version", versao},
                            {"url", site_.endereco() + "/downloads/app"},
                            {"signature", chave.assinar(conteudo)}};
        if (notas) {
            r["notes"] = *notas;
        }
        site_.rota("GET", "/api/app/atualizacao", RespostaFalsa::json(r.dump()));
        RespostaFalsa download;
        download.tipo = "application/octet-stream";
        download.corpo = conteudo;
        download.entrega = entrega;
        site_.rota("GET", "/downloads/app", download);
    }

    ResultadoComando procurar() {
        return app_procurar_atualizacao(*estado_, configuracao_, fabrica_);
    }
    ResultadoComando instalar() {
        return app_instalar_atualizacao(*estado_, configuracao_, fabrica_, &casca_);
    }

    // Tries to take the permit and gives it back when `p` goes out of scope, so asking does not
    // leave the gate closed for the next step.
    [[nodiscard]] bool portao_livre() {
        auto p = estado_->operacao.tentar();
        return p.has_value();
    }

    // Builds the full failure text around a detail. With an empty `e` it yields just the fixed
    // beginning, usable as a prefix because the placeholder stands at the end.
    [[nodiscard]] std::string falhou(std::string_view e) const {
        return traduzir_preencher("A atualização do app falhou; nada foi trocado: {e}", {{"e", e}});
    }

    // Members are destroyed in reverse order, so the state goes away before the site and the home
    // folder it was set up with.
    teste::HomeTemporario home_;
    teste::SiteFalso site_;
    teste::PastaTemporaria pasta_;
    Configuracao configuracao_;
    fs::path executavel_;
    std::unique_ptr<Estado> estado_;
    FabricaAtualizador fabrica_;
    std::vector<std::string> enderecos_pedidos_;
    std::atomic<int> reinicios_{0};
    teste::CascaGravadora casca_;
    // 50,021 bytes in all: two script lines of 10 bytes each, 50,000 filler characters and a
    // newline. That is far above the 1000-byte cap used in one refusal case.
    const std::string novo_ = "#!/bin/sh\necho novo\n" + std::string(50'000, '#') + "\n";
};

// The placeholders must survive literally in the address; the facility fills them in later, when
// it makes the request.
TEST_F(AtualizacaoAppTeste, EndpointDoSite) {
    EXPECT_EQ(endpoint_de_atualizacao("https://site.test"),
              "https://site.test/api/app/atualizacao?versao={{current_version}}&alvo={{target}}-{{"
              "arch}}");
    // Empty, without a scheme, with a space in the host, and with an unclosed IPv6 bracket: each
    // must give no address at all.
    for (const std::string_view ruim : {"", "site.test", "https://a b", "https://[::1"}) {
        EXPECT_FALSE(endpoint_de_atualizacao(ruim)) << ruim;
    }
}

TEST_F(AtualizacaoAppTeste, ProcurarAchaEGuarda) {
    const auto r = procurar();
    ASSERT_TRUE(r) << r.error().mensagem;
    EXPECT_EQ(*r, R"({"versao":"0.2.0","notas":"Correções."})");
    EXPECT_EQ(enderecos_pedidos_,
              std::vector<std::string>{site_.endereco() + "/api/app/atualizacao?versao={{current_"
                                                          "version}}&alvo={{target}}-{{arch}}"});
    // What went over the wire: the same template with version and target filled in from the
    // options the factory set.
    EXPECT_EQ(site_.pedidos("GET", "/api/app/atualizacao").at(0).consulta,
              "versao=0.1.5&alvo=linux-x86_64");
    // The find stays in the state because the install takes no version from its caller; it works
    // from this slot.
    ASSERT_TRUE(estado_->atualizacao_app.ver());
    EXPECT_EQ(estado_->atualizacao_app.ver()->versao, "0.2.0");
    // A check takes no permit.
    EXPECT_TRUE(portao_livre());
}

TEST_F(AtualizacaoAppTeste, ProcurarSemNotas) {
    // An offer without notes must answer with an explicit null, so the page still finds the key.
    oferecer("0.3.0", novo_, std::nullopt);
    EXPECT_EQ(procurar(), R"({"versao":"0.3.0","notas":null})");
}

TEST_F(AtualizacaoAppTeste, ProcurarAMesmaVersaoEsvaziaOSlot) {
    // Fills the slot first, so that finding it empty at the end is the work of the second check.
    ASSERT_TRUE(procurar());
    // The offered version equals the installed one, which counts as no update: the answer is null
    // and the earlier find is dropped.
    oferecer("0.1.5", novo_);
    EXPECT_EQ(procurar(), "null");
    EXPECT_FALSE(estado_->atualizacao_app.ver());
}

TEST_F(AtualizacaoAppTeste, ProcurarQueFalhaDeixaOSlotComoEstava) {
    ASSERT_TRUE(procurar());
    // One failure by status and one by a body cut short. Unlike a check that finds nothing new, a
    // check that fails must not lose the earlier find.
    for (const RespostaFalsa& ruim : {RespostaFalsa::json("{}", 503), RespostaFalsa::json("{")}) {
        site_.rota("GET", "/api/app/atualizacao", ruim);
        const auto r = procurar();
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().codigo);
        // Filling the detail with nothing leaves the fixed beginning of the message, so the test
        // does not depend on how the cause is worded.
        EXPECT_TRUE(r.error().mensagem.starts_with(
            traduzir_preencher("Não deu para procurar versão nova do app: {e}", {{"e", ""}})))
            << r.error().mensagem;
        ASSERT_TRUE(estado_->atualizacao_app.ver());
        EXPECT_EQ(estado_->atualizacao_app.ver()->versao, "0.2.0");
    }
}

TEST_F(AtualizacaoAppTeste, EnderecoDoSiteInvalidoDaOTextoDoLeitor) {
    configuracao_.endereco_do_site = "sem esquema";
    const auto r = procurar();
    ASSERT_FALSE(r);
    // The address is refused before any facility exists, so the reader's text arrives bare,
    // without the wrapping used for a failed check.
    EXPECT_EQ(r.error().mensagem, "Bad scheme");
    EXPECT_FALSE(r.error().codigo);
}

TEST_F(AtualizacaoAppTeste, InstalarAntesDeProcurar) {
    const auto r = instalar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem, traduzir("Procure a versão nova antes de instalar."));
    EXPECT_FALSE(r.error().codigo);
    EXPECT_TRUE(portao_livre());
    EXPECT_TRUE(site_.pedidos("GET", "/downloads/app").empty());
}

TEST_F(AtualizacaoAppTeste, InstalarComOPortaoTomado) {
    ASSERT_TRUE(procurar());
    {
        // Holds the permit until the end of the block, standing in for another operation. The
        // install must refuse at once and not wait for it.
        auto outra = estado_->operacao.tentar();
        ASSERT_TRUE(outra);
        const auto r = instalar();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensagem, traduzir("Espere a instalação em andamento terminar."));
        EXPECT_FALSE(r.error().codigo);
    }
    // The slot is as it was, so the install runs once the gate is free.
    ASSERT_TRUE(estado_->atualizacao_app.ver());
    EXPECT_TRUE(site_.pedidos("GET", "/downloads/app").empty());
}

TEST_F(AtualizacaoAppTeste, InstalaComProgressoEReinicia) {
    ASSERT_TRUE(procurar());
    const auto r = instalar();
    // One restart attempt, together with the new content in the file, shows that the swap came
    // first.
    EXPECT_EQ(reinicios_, 1);
    EXPECT_EQ(teste::ler_arquivo(executavel_), novo_);
    // The restart failed here: the new version is in place, the gate is back, and the text
    // says so (not "nothing was replaced").
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem,
              traduzir_preencher("A versão {versao} do app foi instalada, mas o app não conseguiu "
                                 "se reabrir ({e}). Feche e abra o app de novo.",
                                 {{"versao", "0.2.0"}, {"e", "execve falhou de propósito"}}));
    EXPECT_FALSE(r.error().codigo);
    EXPECT_TRUE(portao_livre());
    // The slot is spent even though the restart failed, so another install needs a new check.
    EXPECT_FALSE(estado_->atualizacao_app.ver());

    const auto eventos = casca_.eventos();
    ASSERT_FALSE(eventos.empty());
    // Starting from zero with a strict comparison, the first event must already report received
    // bytes and no later one may repeat or fall back.
    std::uint64_t anterior = 0;
    for (const auto& e : eventos) {
        EXPECT_EQ(e.nome, "progresso");
        const auto& p = e.payload;
        // Keys in the record's order.
        EXPECT_EQ(e.texto, R"({"slug":"vantorell-app","fase":"baixando","recebidos":)" +
                               std::to_string(p.at("recebidos").get<std::uint64_t>()) +
                               R"(,"total":)" + std::to_string(novo_.size()) + "}");
        EXPECT_GT(p.at("recebidos").get<std::uint64_t>(), anterior);
        anterior = p.at("recebidos").get<std::uint64_t>();
        EXPECT_EQ(p.at("total"), novo_.size());
    }
    // The last event must reach the whole 50,021 bytes, or the page would be left with an
    // unfinished bar.
    EXPECT_EQ(anterior, novo_.size());
}

TEST_F(AtualizacaoAppTeste, ProgressoSemTamanhoTemTotalNulo) {
    // Delivered in pieces, the body has no announced length, so the total stays null while the
    // received count still climbs to the full size.
    oferecer("0.2.0", novo_, "n", Entrega::em_pedacos);
    ASSERT_TRUE(procurar());
    (void)instalar();
    const auto eventos = casca_.eventos();
    ASSERT_GT(eventos.size(), 1u);
    for (const auto& e : eventos) {
        EXPECT_TRUE(e.payload.at("total").is_null());
    }
    EXPECT_EQ(eventos.back().payload.at("recebidos"), novo_.size());
    EXPECT_EQ(teste::ler_arquivo(executavel_), novo_);
}

TEST_F(AtualizacaoAppTeste, FalhaLiberaAAtualizacaoEUmaNovaProcuraAchaDeNovo) {
    // The offer is signed by a key other than the configured one. The check still succeeds, since
    // the signature is only judged at install.
    oferecer("0.2.0", novo_, "n", Entrega::normal, teste::outra_chave_minisign());
    ASSERT_TRUE(procurar());
    auto r = instalar();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().mensagem.starts_with(falhou("the update was signed by another key")))
        << r.error().mensagem;
    EXPECT_FALSE(r.error().codigo);
    EXPECT_EQ(reinicios_, 0);
    EXPECT_EQ(teste::ler_arquivo(executavel_), std::string(kVelho));
    EXPECT_TRUE(portao_livre());
    // Released, not put back.
    r = instalar();
    // The failed install consumed the find, so this second attempt stops at the empty slot and not
    // at the signature again.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensagem, traduzir("Procure a versão nova antes de instalar."));
    // A new check finds it again, and now the site's signature is good.
    oferecer("0.2.0", novo_);
    ASSERT_TRUE(procurar());
    (void)instalar();
    EXPECT_EQ(reinicios_, 1);
    EXPECT_EQ(teste::ler_arquivo(executavel_), novo_);
}

TEST_F(AtualizacaoAppTeste, RecusasNaoTrocamNada) {
    struct Caso {
        std::string nome;
        std::function<void()> preparar;
        std::string erro;
    };
    std::string adulterado = novo_;
    // Index 10 is the first byte after `#!/bin/sh` and its newline, turning `echo` into `Xcho`.
    // The length stays the same, so only the signature can tell the files apart.
    adulterado[10] = 'X';
    const std::vector<Caso> casos = {
        {"arquivo adulterado",
         [&] {
             // Signs the good content first; the route set next then serves the altered bytes
             // under that signature.
             oferecer("0.2.0", novo_);
             RespostaFalsa d;
             d.corpo = adulterado;
             site_.rota("GET", "/downloads/app", d);
         },
         "the signature does not match the file"},
        {"download parado", [&] { oferecer("0.2.0", novo_, "n", Entrega::silencio_no_corpo); },
         "no data received"},
        {"download a conta-gotas",
         [&] {
             // Each byte well inside the stall limit; the whole would take 15 s.
             const std::string pequeno = "#!/bin/sh\n" + std::string(1500, '#');
             oferecer("0.2.0", pequeno);
             site_.rota("GET", "/downloads/app",
                        RespostaFalsa::gotejando(pequeno, std::chrono::milliseconds(10)));
         },
         "too slow"},
        {"download maior que o limite",
         [&] {
             oferecer("0.2.0", novo_);
             // The 50,021-byte download goes past this cap, and the limit shows up in the error
             // text.
             configuracao_.limite_download_sem_tamanho = 1000;
         },
         "download: more than 1000 bytes"},
        {"programa sem chave",
         [&] {
             oferecer("0.2.0", novo_);
             // The check that follows must still pass without a key; only the install needs one.
             configuracao_.chave_publica_atualizador.clear();
         },
         "no updater public key is configured"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Undoes what an earlier case changed, before this case prepares its own. Otherwise the
        // lowered cap would fail the cases after it for the wrong reason.
        configuracao_.chave_publica_atualizador = chave_do_atualizador().publica_arquivo();
        configuracao_.limite_download_sem_tamanho = Configuracao{}.limite_download_sem_tamanho;
        c.preparar();
        ASSERT_TRUE(procurar());
        const auto r = instalar();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().mensagem.starts_with(falhou("")) &&
                    r.error().mensagem.find(c.erro) != std::string::npos)
            << r.error().mensagem;
        EXPECT_EQ(teste::ler_arquivo(executavel_), std::string(kVelho));
        // A count of one shows that no partial download or temporary file was left next to the
        // executable.
        EXPECT_EQ(std::distance(fs::directory_iterator(pasta_.caminho()), {}), 1)
            << "only the executable stays in its folder";
        EXPECT_EQ(reinicios_, 0);
        EXPECT_TRUE(portao_livre());
    }
}

TEST_F(AtualizacaoAppTeste, PelaTabelaDeComandos) {
    EstadosGerenciados estados;
    // Ownership moves to the registry and `estado_` is null from here on, so the fixture's helpers
    // that use it cannot be called in this test.
    estados.registrar(std::move(estado_));
    auto ambiente = std::make_shared<AmbienteComandos>();
    ambiente->configuracao = configuracao_;
    ambiente->estados = &estados;
    ambiente->fabrica_atualizador = fabrica_;
    // Connects the recorder to the command environment; progress events reach `casca_` through
    // this link.
    ambiente->casca->ligar(casca_);
    const auto tabela = tabela_de_comandos(ambiente);
    // Declared after the registry and the environment, so it is destroyed before them.
    TempoDeExecucao tempo;
    const auto chamar = [&](std::string nome) {
        auto resposta = std::make_shared<teste::RespostaGravadora>();
        EXPECT_TRUE(despachar_comando(
            tabela, tempo, teste::chamada_gravada(nome, nlohmann::json::object(), resposta)));
        return resposta->esperar().value_or(teste::RespostaDada{});
    };
    const auto achado = chamar("app_procurar_atualizacao");
    EXPECT_TRUE(achado.resolvida);
    EXPECT_EQ(achado.json, R"({"versao":"0.2.0","notas":"Correções."})");
    const auto instalado = chamar("app_instalar_atualizacao");
    EXPECT_FALSE(instalado.resolvida);
    EXPECT_EQ(reinicios_, 1);
    EXPECT_FALSE(casca_.eventos().empty());
}

} // namespace
} // namespace vantorell
