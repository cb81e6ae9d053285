// The Linux self-update facility against the fake site, with a key made by the test and a
// copy of an executable in a temp folder: the check, the download with its stall limit, the
// signature check before anything is replaced, the replace itself and the restart.
#include "apoio/home_temporario.hpp"
#include "apoio/minisign_teste.hpp"
#include "apoio/processo_filho.hpp"
#include "apoio/site_falso.hpp"
#include "plataforma/linux/atualizador_linux.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// Drives the updater through its public calls and judges it by what is left on disk and by the
// requests a local fake site received. A fixture prepares an old executable and a signed offer; a
// test then alters the options or routes, calls the check or the install, and compares the folder
// with what it should hold. The sweep of partial downloads is run against real child processes and
// against scripted answers, with file times set by hand. The restart replaces the process that
// calls it, so it runs in a child and is judged by exit status and by files the child leaves.
// Options, routes and file times must be set before the call they are meant to affect.
extern char** environ;

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::chave_do_atualizador;
using teste::Entrega;
using teste::RespostaFalsa;

// With the fixture's options the query becomes versao=0.1.5&alvo=linux-x86_64, which
// ProcurarMandaVersaoEAlvo reads back from the request the site received.
constexpr std::string_view kModelo =
    "/api/app/atualizacao?versao={{current_version}}&alvo={{target}}-{{arch}}";
constexpr std::string_view kVelho = "#!/bin/sh\necho velho\n";

// Gives the same bytes on each call, so a test can rebuild what the fixture signed and served. The
// filler brings it to 133,910 bytes: enough to arrive in more than one piece and to exceed the
// 1000-byte limit used below.
std::string executavel_novo() {
    std::string novo = "#!/bin/sh\necho novo\n";
    for (int i = 0; i < 5000; ++i) {
        novo += "# linha de enchimento " + std::to_string(i) + "\n";
    }
    return novo;
}

// Hidden names are listed too, so a forgotten temporary file makes an exact comparison of the set
// fail. Subfolders are named but not entered.
std::set<std::string> nomes_em(const fs::path& pasta) {
    std::set<std::string> nomes;
    for (const auto& e : fs::directory_iterator(pasta)) {
        nomes.insert(e.path().filename().string());
    }
    return nomes;
}

// One progress report of a download. The total is empty when the site announced no length.
struct Pedaco {
    std::size_t tamanho;
    std::optional<std::uint64_t> total;
};

// GoogleTest builds a new object for each test, so a test starts from the old executable, its
// neighbour and a valid 0.2.0 offer, and changes just what it is about.
class AtualizadorLinuxTeste : public ::testing::Test {
protected:
    AtualizadorLinuxTeste() {
        executavel_ = pasta_.caminho() / "vantorell-app";
        teste::escrever_arquivo(executavel_, kVelho);
        // Set explicitly so that the umask has no say: esperar_intocado compares the mode exactly.
        fs::permissions(executavel_, fs::perms(0755));
        // Something else in the folder that must stay as it is.
        teste::escrever_arquivo(pasta_.caminho() / "vizinho.txt", "vizinho");
        opcoes_.versao_atual = "0.1.5";
        opcoes_.chave_publica = chave_do_atualizador().publica_arquivo();
        opcoes_.enderecos = {site_.endereco() + std::string(kModelo)};
        opcoes_.executavel = executavel_;
        opcoes_.sistema = "linux";
        opcoes_.arquitetura = "x86_64";
        opcoes_.rede = site_.configuracao();
        // Short, so that the case of a silent body ends soon, yet far above the 10 ms between
        // bytes of the dripping downloads, which must not count as stalled.
        opcoes_.limite_parada = std::chrono::milliseconds(700);
        oferecer("0.2.0", executavel_novo());
    }

    // The endpoint offers this version; the download serves `servido` (default: what was signed).
    void oferecer(std::string versao, std::string conteudo,
                  std::optional<std::string> servido = std::nullopt,
                  Entrega entrega = Entrega::normal,
                  const teste::ChaveMinisignTeste& chave = chave_do_atualizador()) {
        // The signature covers conteudo even when servido differs or another key is passed; that
        // is how the tests build a download that does not match its signature. Calling this again
        // replaces both routes, so a test that wants a special download route must set it
        // afterwards.
        nlohmann::json resposta = {{"version", versao},
                                   {"notes", "Correções."},
                                   {"url", site_.endereco() + "/downloads/vantorell-app"},
                                   {"signature", chave.assinar(conteudo)}};
        site_.rota("GET", "/api/app/atualizacao", RespostaFalsa::json(resposta.dump()));
        RespostaFalsa download;
        download.tipo = "application/octet-stream";
        download.corpo = servido.value_or(conteudo);
        download.entrega = entrega;
        site_.rota("GET", "/downloads/vantorell-app", download);
    }

    // Makes a new updater per call, so a change to opcoes_ counts from the next call on. The check
    // and the install therefore run on different objects, and what passes from one to the other is
    // the AtualizacaoApp value alone, which tests may edit in between.
    std::unique_ptr<Atualizador> atualizador() { return criar_atualizador_linux(opcoes_); }

    // For tests that need an offer to go on. There are two ways to have none: an error in the
    // outer result, or success with nothing newer inside. EXPECT is used because ASSERT cannot
    // return from a function with a result; the empty value then keeps the test from reading a
    // missing one.
    AtualizacaoApp procurar_exigindo() {
        auto achado = atualizador()->procurar();
        EXPECT_TRUE(achado && achado->has_value()) << (achado ? "nada" : achado.error());
        return achado && *achado ? **achado : AtualizacaoApp{};
    }

    // Adds its reports to pedacos_ without clearing it, so a test that installs twice must clear
    // the list itself.
    std::expected<void, std::string> instalar(const AtualizacaoApp& a) {
        return atualizador()->baixar_e_instalar(
            a, [this](std::size_t n, std::optional<std::uint64_t> t) {
                pedacos_.push_back({n, t});
            });
    }

    // The running executable as it was and nothing else left in its folder.
    void esperar_intocado() {
        EXPECT_EQ(teste::ler_arquivo(executavel_), std::string(kVelho));
        EXPECT_EQ(fs::status(executavel_).permissions(), fs::perms(0755));
        EXPECT_EQ(nomes_em(pasta_.caminho()),
                  (std::set<std::string>{"vantorell-app", "vizinho.txt"}));
    }

    teste::SiteFalso site_;
    teste::PastaTemporaria pasta_;
    fs::path executavel_;
    OpcoesAtualizadorLinux opcoes_;
    std::vector<Pedaco> pedacos_;
};

TEST(PreencherEndpoint, TrocaOsTresNomesCodificados) {
    EXPECT_EQ(preencher_endpoint("https://s.test/a?v={{current_version}}&alvo={{target}}-{{arch}}",
                                 "0.1.5", "linux", "x86_64"),
              "https://s.test/a?v=0.1.5&alvo=linux-x86_64");
    // A value never adds a query member or a path step of its own.
    EXPECT_EQ(
        preencher_endpoint("x?v={{current_version}}&a={{arch}}", "1.0.0+b&c=d", "os/2", "a b"),
        "x?v=1.0.0%2Bb%26c%3Dd&a=a%20b");
    // Other braces, and a value that looks like a name, stay as they are.
    EXPECT_EQ(preencher_endpoint("{{x}}{{target}}{{arch}", "", "{{arch}}", "z"),
              "{{x}}%7B%7Barch%7D%7D{{arch}");
}

TEST_F(AtualizadorLinuxTeste, ProcurarMandaVersaoEAlvo) {
    const AtualizacaoApp a = procurar_exigindo();
    EXPECT_EQ(a.versao, "0.2.0");
    EXPECT_EQ(a.notas, "Correções.");
    EXPECT_EQ(a.endereco, site_.endereco() + "/downloads/vantorell-app");
    const auto pedidos = site_.pedidos("GET", "/api/app/atualizacao");
    // Asserted rather than expected, because the next lines index the first request.
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].consulta, "versao=0.1.5&alvo=linux-x86_64");
    EXPECT_FALSE(pedidos[0].cabecalho("Cookie"));
    // A check downloads nothing.
    EXPECT_TRUE(site_.pedidos("GET", "/downloads/vantorell-app").empty());
}

TEST_F(AtualizadorLinuxTeste, ProcurarSoAchaVersaoMaior) {
    struct Caso {
        std::string versao;
        bool maior;
    };
    // Semantic version order, not text order: 0.1.10 is above 0.1.5 because 10 is compared with 5
    // as a number. 0.1.5-rc.9 comes before the 0.1.5 it leads to, build data such as +outro does
    // not count, and 0.1.6-beta.1 is above 0.1.5 because its base number already is.
    for (const Caso& c : std::vector<Caso>{{"0.1.5", false},
                                           {"0.1.4", false},
                                           {"0.1.5-rc.9", false},
                                           {"0.1.5+outro", false},
                                           {"0.0.99", false},
                                           {"0.1.6-beta.1", true},
                                           {"0.1.6", true},
                                           {"0.1.10", true},
                                           {"1.0.0", true}}) {
        oferecer(c.versao, "x");
        auto achado = atualizador()->procurar();
        ASSERT_TRUE(achado) << c.versao << ": " << achado.error();
        EXPECT_EQ(achado->has_value(), c.maior) << c.versao;
    }
}

TEST_F(AtualizadorLinuxTeste, ProcurarSemNotasESemConteudo) {
    // A null note gives an empty optional, not an error, and the unknown member pub_date is
    // ignored. The signature "s" could not verify, yet the offer is found: the check requires the
    // field but leaves judging it to the install.
    site_.rota("GET", "/api/app/atualizacao",
               RespostaFalsa::json(R"({"version":"0.2.0","notes":null,"url":"https://x.test/a",)"
                                   R"("signature":"s","pub_date":"2026-12-01"})"));
    const AtualizacaoApp a = procurar_exigindo();
    EXPECT_FALSE(a.notas);
    // 204: the site has nothing newer.
    RespostaFalsa vazia;
    // Success with no offer inside, which callers must keep apart from a failed check.
    vazia.status = 204;
    site_.rota("GET", "/api/app/atualizacao", vazia);
    auto achado = atualizador()->procurar();
    ASSERT_TRUE(achado) << achado.error();
    EXPECT_FALSE(achado->has_value());
}

TEST_F(AtualizadorLinuxTeste, ProcurarRespostasRuins) {
    struct Caso {
        RespostaFalsa resposta;
        std::string erro;
    };
    // A complete, valid offer apart from its 2,097,152-byte note, so size is the one reason to
    // refuse it.
    const std::string grande = R"({"version":"0.2.0","notes":")" + std::string(2 << 20, 'a') +
                               R"(","url":"https://x.test/a","signature":"s"})";
    // Each answer is wrong in one way and is matched by a fragment of the message. The repeated
    // version member must be refused outright: a parser that quietly keeps one of the two would
    // let 0.2.0 or 9.0.0 win by chance. The http and file addresses show that the download address
    // is judged during the check, before anything is fetched.
    const std::vector<Caso> casos = {
        {RespostaFalsa::json("{"), "not valid JSON"},
        {RespostaFalsa::json(R"({"version":"0.2.0"} x)"), "not valid JSON"},
        {RespostaFalsa::json("[]"), "not a JSON object"},
        {RespostaFalsa::json(R"({"version":"0.2.0","url":"https://x.test/a"})"),
         "missing field `signature`"},
        {RespostaFalsa::json(R"({"version":"0.2.0","signature":"s"})"), "missing field `url`"},
        {RespostaFalsa::json(R"({"version":2,"url":"https://x.test/a","signature":"s"})"),
         "`version`"},
        {RespostaFalsa::json(R"({"version":"0.2","url":"https://x.test/a","signature":"s"})"),
         "`0.2` is not a semantic version"},
        {RespostaFalsa::json(R"({"version":"0.2.0","url":"http://x.test/a","signature":"s"})"),
         "not https"},
        {RespostaFalsa::json(R"({"version":"0.2.0","url":"file:///etc/passwd","signature":"s"})"),
         "not https"},
        {RespostaFalsa::json(R"({"version":"0.2.0","version":"9.0.0","url":"https://x.test/a",)"
                             R"("signature":"s"})"),
         "not valid JSON"},
        {RespostaFalsa::json("{}", 500), "answered status 500"},
        {RespostaFalsa::json("{}", 404), "answered status 404"},
        {RespostaFalsa::json(grande), "larger than"},
    };
    for (const Caso& c : casos) {
        site_.rota("GET", "/api/app/atualizacao", c.resposta);
        auto achado = atualizador()->procurar();
        ASSERT_FALSE(achado) << c.erro;
        EXPECT_NE(achado.error().find(c.erro), std::string::npos) << achado.error();
    }
}

TEST_F(AtualizadorLinuxTeste, ProcurarSemSite) {
    teste::PortaFechada fechada;
    opcoes_.enderecos = {"https://127.0.0.1:" + std::to_string(fechada.porta()) + "/x"};
    auto achado = atualizador()->procurar();
    ASSERT_FALSE(achado);
    // The text is not pinned down, just that there is one.
    EXPECT_FALSE(achado.error().empty());
    opcoes_.versao_atual = "0.1";
    // The address works again, so the error can come only from the running version, which lacks
    // its third number.
    opcoes_.enderecos = {site_.endereco() + std::string(kModelo)};
    achado = atualizador()->procurar();
    ASSERT_FALSE(achado);
    EXPECT_NE(achado.error().find("running version `0.1`"), std::string::npos) << achado.error();
}

TEST_F(AtualizadorLinuxTeste, InstalaComAssinaturaBoa) {
    const std::string novo = executavel_novo();
    for (const FormaAssinatura forma : {FormaAssinatura::pre_hash, FormaAssinatura::legado}) {
        // The first round left the new file in place. Without putting the old one back, the second
        // round would pass even if the install did nothing.
        teste::escrever_arquivo(executavel_, kVelho);
        pedacos_.clear();
        AtualizacaoApp a = procurar_exigindo();
        // Replaces the offered signature by one in the form under test. Both forms must be
        // accepted for the same bytes.
        a.assinatura = chave_do_atualizador().assinar(novo, forma);
        const auto r = instalar(a);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(teste::ler_arquivo(executavel_), novo);
        EXPECT_EQ(fs::status(executavel_).permissions(), fs::perms(0755));
        EXPECT_EQ(nomes_em(pasta_.caminho()),
                  (std::set<std::string>{"vantorell-app", "vizinho.txt"}));
        std::size_t soma = 0;
        for (const Pedaco& p : pedacos_) {
            soma += p.tamanho;
            // Comparing the optional with a number also fails when it is empty, so this demands an
            // announced length in each report.
            EXPECT_EQ(p.total, novo.size());
        }
        EXPECT_EQ(soma, novo.size());
    }
}

TEST_F(AtualizadorLinuxTeste, ModoDoExecutavelAntigoEPreservado) {
    // Differs from the fixture's 0755, so an install that always set 0755 would be caught here.
    fs::permissions(executavel_, fs::perms(0750));
    ASSERT_TRUE(instalar(procurar_exigindo()));
    EXPECT_EQ(fs::status(executavel_).permissions(), fs::perms(0750));
}

TEST_F(AtualizadorLinuxTeste, DownloadSemTamanhoAnunciado) {
    const std::string novo = executavel_novo();
    oferecer("0.2.0", novo, std::nullopt, Entrega::em_pedacos);
    ASSERT_TRUE(instalar(procurar_exigindo()));
    EXPECT_EQ(teste::ler_arquivo(executavel_), novo);
    // More than one report shows that progress is given while bytes arrive and not once at the
    // end.
    ASSERT_GT(pedacos_.size(), 1u);
    std::size_t soma = 0;
    for (const Pedaco& p : pedacos_) {
        soma += p.tamanho;
        EXPECT_FALSE(p.total);
    }
    EXPECT_EQ(soma, novo.size());
}

TEST_F(AtualizadorLinuxTeste, RecusasDeixamOExecutavelIntocado) {
    const std::string novo = executavel_novo();
    std::string adulterado = novo;
    // Changes one bit and keeps the length, so the signature check is what has to notice.
    adulterado[adulterado.size() / 2] ^= 0x20;
    struct Caso {
        std::string nome;
        std::function<void()> preparar;
        std::string erro;
        // Whether the refusal comes after a download request. It is false where the signature and
        // the configured key are enough to refuse, and true where the bytes themselves have to
        // arrive or be asked for.
        bool baixa;
    };
    // A different key that carries the real key's id. It gets past the comparison of ids, so the
    // refusal must come from verifying the signature over the downloaded bytes.
    const auto forjada = teste::ChaveMinisignTeste::gerar_com_id(chave_do_atualizador().id());
    const std::vector<Caso> casos = {
        {"outra chave",
         [&] {
             oferecer("0.2.0", novo, std::nullopt, Entrega::normal, teste::outra_chave_minisign());
         },
         "signed by another key", false},
        {"outra chave com o id desta",
         [&] { oferecer("0.2.0", novo, std::nullopt, Entrega::normal, forjada); },
         "signature does not match", true},
        {"arquivo adulterado", [&] { oferecer("0.2.0", novo, adulterado); },
         "signature does not match", true},
        {"download parado",
         [&] { oferecer("0.2.0", novo, std::nullopt, Entrega::silencio_no_corpo); },
         "no data received", true},
        {"download cortado",
         [&] { oferecer("0.2.0", novo, std::nullopt, Entrega::corpo_truncado); },
         "download: ", true},
        {"download a conta-gotas",
         [&] {
             // Each byte well inside the stall limit; the whole would take 15 s.
             const std::string pequeno(1500, '#');
             oferecer("0.2.0", pequeno);
             // Must follow oferecer, which sets a normal route for the same path. The expected
             // "too slow" shows a second limit besides the stall limit, since a byte every 10 ms
             // never reaches 700 ms of silence.
             site_.rota("GET", "/downloads/vantorell-app",
                        RespostaFalsa::gotejando(pequeno, std::chrono::milliseconds(10)));
         },
         "too slow", true},
        {"download maior que o limite",
         [&] {
             oferecer("0.2.0", novo);
             // The full download is 133,910 bytes. This delivery does announce its length, as
             // InstalaComAssinaturaBoa checks, and the limit still applies.
             opcoes_.rede.limite_download_sem_tamanho = 1000;
         },
         "download: more than 1000 bytes", true},
        {"download sem fim",
         [&] {
             oferecer("0.2.0", novo, std::nullopt, Entrega::sem_fim);
             // 1 << 20 is the 1048576 of the expected message. A body with no end can be stopped
             // only by counting what has arrived.
             opcoes_.rede.limite_download_sem_tamanho = 1 << 20;
         },
         "download: more than 1048576 bytes", true},
        {"download sem arquivo",
         [&] {
             oferecer("0.2.0", novo);
             site_.rota("GET", "/downloads/vantorell-app", RespostaFalsa::json("{}", 404));
         },
         "the download answered status 404", true},
        {"sem chave no programa",
         [&] {
             oferecer("0.2.0", novo);
             opcoes_.chave_publica.clear();
         },
         "no updater public key is configured", false},
        {"chave do programa ilegível",
         [&] {
             oferecer("0.2.0", novo);
             opcoes_.chave_publica = "RWQ";
         },
         "not a minisign public key", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Some cases blank the key or lower the download limit. Both are restored before each case
        // prepares itself, or one case would decide the result of the next.
        opcoes_.chave_publica = chave_do_atualizador().publica_arquivo();
        opcoes_.rede = site_.configuracao();
        c.preparar();
        // The check finds the offer even when the configured key is missing or unreadable, so the
        // refusal that follows belongs to the install.
        const AtualizacaoApp a = procurar_exigindo();
        // Drops the requests made so far, so the count below covers just this install.
        site_.esquecer_pedidos();
        const auto r = instalar(a);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.erro), std::string::npos) << r.error();
        EXPECT_EQ(site_.pedidos("GET", "/downloads/vantorell-app").size(), c.baixa ? 1u : 0u);
        esperar_intocado();
    }
}

TEST_F(AtualizadorLinuxTeste, AssinaturaAusenteOuMalformada) {
    for (const std::string assinatura : {"", "untrusted comment: x\n"}) {
        AtualizacaoApp a = procurar_exigindo();
        // Spoiled after the check, so the install receives it directly as part of the offer.
        a.assinatura = assinatura;
        site_.esquecer_pedidos();
        const auto r = instalar(a);
        ASSERT_FALSE(r);
        // Counts requests to any path: a signature that cannot be read must stop the install
        // before it touches the network.
        EXPECT_TRUE(site_.pedidos().empty());
        esperar_intocado();
    }
}

TEST_F(AtualizadorLinuxTeste, TrocaQueFalhaDeixaOExecutavelIntocado) {
    int chamadas = 0;
    // Stands in for the rename and fails as the system call would, returning -1 with the reason in
    // errno. By then the download has been verified, so this is the last step at which an install
    // can fail with the old file still in place.
    opcoes_.renomear = [&](int, const char*, const char*) {
        ++chamadas;
        errno = EIO;
        return -1;
    };
    const auto r = instalar(procurar_exigindo());
    ASSERT_FALSE(r);
    // One call and no second attempt; the untouched folder below also shows that the verified
    // temporary file was removed.
    EXPECT_EQ(chamadas, 1);
    EXPECT_NE(r.error().find("replace the executable: "), std::string::npos) << r.error();
    esperar_intocado();
}

TEST_F(AtualizadorLinuxTeste, ExecutavelQueNaoEArquivoComum) {
    const AtualizacaoApp a = procurar_exigindo();
    // A link in the executable's place is not followed.
    fs::remove(executavel_);
    teste::escrever_arquivo(pasta_.caminho() / "alvo", "alvo");
    // Following the link would overwrite alvo, and renaming over it would destroy the link. The
    // checks below rule out both.
    fs::create_symlink(pasta_.caminho() / "alvo", executavel_);
    auto r = instalar(a);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("not a regular file"), std::string::npos) << r.error();
    EXPECT_EQ(teste::ler_arquivo(pasta_.caminho() / "alvo"), "alvo");
    EXPECT_TRUE(fs::is_symlink(executavel_));
    // No executable at all.
    fs::remove(executavel_);
    r = instalar(a);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("read the executable: "), std::string::npos) << r.error();
    EXPECT_EQ(nomes_em(pasta_.caminho()), (std::set<std::string>{"alvo", "vizinho.txt"}));
}

// The machine's answers about processes, seen from a run whose own id is none of the test's.
class OutraExecucao final : public VidaDosProcessos {
public:
    // No ordinary Linux process has id 0, so the sweep cannot take the file for its own and must
    // look at its maker.
    pid_t proprio() const override { return 0; }
    InicioDoProcesso inicio(pid_t pid) const override { return processos_do_sistema().inicio(pid); }
};

// A download in progress is named after the process that makes it, so that the sweep at
// start can tell a killed run's partial file from a live run's.
TEST_F(AtualizadorLinuxTeste, DownloadEmCursoLevaOPidDoProcesso) {
    const std::string pequeno(1500, '#');
    oferecer("0.2.0", pequeno);
    // 1500 bytes at 10 ms each give the loop below plenty of time to see the temporary file. As in
    // the drip case above, this download ends in a refusal, which is why the executable is
    // expected untouched.
    site_.rota("GET", "/downloads/vantorell-app",
               RespostaFalsa::gotejando(pequeno, std::chrono::milliseconds(10)));
    const AtualizacaoApp a = procurar_exigindo();
    std::atomic<bool> acabou = false;
    // From here to the join this thread must leave pedacos_ alone, as the install writes to it. No
    // ASSERT may stand in between either: returning early would destroy a thread that can still be
    // joined, which ends the program.
    std::thread baixando([&] {
        (void)instalar(a);
        acabou = true;
    });
    const std::string inicio = ".vantorell-app.novo-" + std::to_string(::getpid()) + "-";
    std::string visto;
    // Stops at the first hidden name, or when the install ends without one being seen, so the test
    // cannot hang.
    while (!acabou && visto.empty()) {
        for (const std::string& nome : nomes_em(pasta_.caminho())) {
            if (nome.starts_with(".")) {
                visto = nome;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A live run's download is left alone by the sweep of another run.
    limpar_sobras_da_atualizacao(executavel_, OutraExecucao());
    // Read before the join, because the temporary file is gone once the refused install returns.
    const bool ficou = fs::exists(pasta_.caminho() / visto);
    baixando.join();
    ASSERT_FALSE(visto.empty()) << "no download was seen in progress";
    // The name ends in exactly 16 characters after the process id, the shape the sweep looks for.
    EXPECT_TRUE(visto.starts_with(inicio) && visto.size() == inicio.size() + 16) << visto;
    EXPECT_TRUE(ficou || acabou);
    esperar_intocado();
}

// Builds a temporary name as the updater does: vantorell-app and 123 give
// .vantorell-app.novo-123-0123456789abcdef. Another ending gives either a second valid name for
// the same id or one that must be ignored.
std::string sobra(std::string_view base, pid_t pid, std::string_view fim = "0123456789abcdef") {
    return "." + std::string(base) + ".novo-" + std::to_string(pid) + "-" + std::string(fim);
}

// Sets a file's access and write times. Rounding down keeps the nanosecond part from going
// negative: 1.5 s becomes 1 s and 500,000,000 ns. A link gets the times itself, not the file it
// points to. The ASSERT leaves just this helper, not the calling test.
void gravado_em(const fs::path& caminho, std::chrono::nanoseconds quando) {
    const auto segundos = std::chrono::floor<std::chrono::seconds>(quando);
    const timespec t{static_cast<time_t>(segundos.count()),
                     static_cast<long>((quando - segundos).count())};
    const timespec tempos[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, caminho.c_str(), tempos, AT_SYMLINK_NOFOLLOW), 0) << caminho;
}

// Read from the system clock, so it can be compared with file times, which also count from 1970.
std::chrono::nanoseconds agora() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

// A child of the test that lives until the object goes, under a name made to look like more
// fields of its stat line.
class ProcessoVivo {
public:
    // Uses two pipes: the child reports on pronto once it has taken its new name, and fim_ keeps
    // it waiting until the destructor. The constructor returns after the report, so a test never
    // sees the child under its old name.
    ProcessoVivo() {
        int pronto[2];
        if (::pipe(pronto) != 0 || ::pipe(fim_) != 0) {
            std::abort();
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pronto[0]);
            ::close(fim_[1]);
            (void)::prctl(PR_SET_NAME, "a) R 1 2 3 (b");
            // In the stat line the name stands in brackets, giving (a) R 1 2 3 (b) before the real
            // fields. A reader that stops at the first closing bracket would take R 1 2 3 for the
            // state and the numbers after it.
            char c = 'x';
            // Ready, then wait until the test closes its end.
            const bool avisou = ::write(pronto[1], &c, 1) == 1;
            // Returns 0 when the last write end closes. The child closed its own copy above; with
            // that open the end would never come.
            const bool leu = ::read(fim_[0], &c, 1) >= 0;
            ::_exit(avisou && leu ? 0 : 1);
        }
        ::close(pronto[1]);
        ::close(fim_[0]);
        char c = 0;
        if (::read(pronto[0], &c, 1) != 1) {
            std::abort();
        }
        ::close(pronto[0]);
    }
    // The close must come first: it is what lets the child leave, and waiting before it would
    // block for good. The wait then collects the child, so its id does not linger as an ended
    // process.
    ~ProcessoVivo() {
        ::close(fim_[1]);
        int status = 0;
        (void)::waitpid(pid_, &status, 0);
    }
    // A copy would close the same descriptor and wait for the same child twice.
    ProcessoVivo(const ProcessoVivo&) = delete;
    ProcessoVivo& operator=(const ProcessoVivo&) = delete;
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int fim_[2] = {-1, -1};
};

// Gives the id of a child that has ended and been collected. Without the wait it would remain a
// zombie, which still has its entry in /proc and would not count as gone.
pid_t pid_morto() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    int status = 0;
    (void)::waitpid(pid, &status, 0);
    return pid;
}

// What a run killed during the download left beside the executable goes at the next start;
// nothing a live run may still own, nothing of another name, and no link is followed.
TEST(SobrasDoAtualizador, SoAsDeExecucoesQueNaoExistemMais) {
    teste::PastaTemporaria pasta;
    const fs::path exe = pasta.caminho() / "app" / "vantorell-app";
    teste::escrever_arquivo(exe, kVelho);
    teste::escrever_arquivo(pasta.caminho() / "fora", "fora");
    const pid_t morto = pid_morto();
    // Must live until after the sweep; it does, as it is destroyed at the end of the test.
    const ProcessoVivo vivo;
    const std::vector<std::string> somem = {
        sobra("vantorell-app", morto),
        sobra("vantorell-app", ::getpid()), // an earlier run's that had this run's id
    };
    // The order matters: the loop below turns the last two names into a link and a folder, so new
    // entries belong before them. The name with a double dash would read as a negative id, and the
    // capital digits are refused although they are hexadecimal too.
    const std::vector<std::string> ficam = {
        "vantorell-app",
        "vizinho.txt",
        sobra("vantorell-app", vivo.pid()),                // a live run's
        sobra("outro-app", morto),                         // another program's
        sobra("vantorell-app", morto, "0123"),             // not a name the updater makes
        sobra("vantorell-app", morto, "0123456789ABCDEF"), //
        ".vantorell-app.novo-" + std::to_string(morto),    //
        ".vantorell-app.novo--" + std::to_string(morto) + "-0123456789abcdef",
        sobra("vantorell-app", morto, "00000000000000aa"), // a link, below
        sobra("vantorell-app", morto, "00000000000000bb"), // a folder, below
    };
    for (const std::string& nome : ficam) {
        if (nome == ficam[ficam.size() - 2]) {
            fs::create_symlink(pasta.caminho() / "fora", exe.parent_path() / nome);
        } else if (nome == ficam.back()) {
            // Writing a file inside makes the name a folder, since escrever_arquivo creates
            // missing parents; the app folder above depends on this too.
            teste::escrever_arquivo(exe.parent_path() / nome / "dentro", "dentro");
        } else if (nome != "vantorell-app") {
            // The executable is skipped because it already exists and its content is compared at
            // the end.
            teste::escrever_arquivo(exe.parent_path() / nome, "x");
        }
    }
    for (const std::string& nome : somem) {
        teste::escrever_arquivo(exe.parent_path() / nome, std::string(4096, 'p'));
    }
    limpar_sobras_da_atualizacao(exe);
    // An exact comparison proves both halves at once: what should go is gone, and nothing else
    // went.
    EXPECT_EQ(nomes_em(exe.parent_path()), std::set<std::string>(ficam.begin(), ficam.end()));
    EXPECT_EQ(teste::ler_arquivo(pasta.caminho() / "fora"), "fora");
    EXPECT_EQ(teste::ler_arquivo(exe.parent_path() / ficam.back() / "dentro"), "dentro");
    EXPECT_EQ(teste::ler_arquivo(exe), std::string(kVelho));
    // A missing or unnamed executable changes nothing.
    limpar_sobras_da_atualizacao(pasta.caminho() / "nada" / "vantorell-app");
    limpar_sobras_da_atualizacao("");
}

// Answers set by the test, for ids it made up: none of them is asked of the machine.
class ProcessosRoteirizados final : public VidaDosProcessos {
public:
    pid_t proprio() const override { return 100; }
    // An id the test did not enter counts as gone.
    InicioDoProcesso inicio(pid_t pid) const override {
        const auto it = inicios.find(pid);
        return it == inicios.end() ? InicioDoProcesso{InicioDoProcesso::Situacao::ausente, {}}
                                   : it->second;
    }
    std::map<pid_t, InicioDoProcesso> inicios;
};

// Each way a maker is told gone or alive, against the file's last write.
TEST(SobrasDoAtualizador, DonoPeloIdEPeloInicioDoProcesso) {
    using Situacao = InicioDoProcesso::Situacao;
    // A fixed moment stamped on the files, so no result depends on when the test runs.
    const std::chrono::nanoseconds escrita = std::chrono::seconds(1'700'000'000);
    const std::chrono::nanoseconds um_ms = std::chrono::milliseconds(1);
    ProcessosRoteirizados processos;
    struct Caso {
        pid_t pid;
        InicioDoProcesso inicio;
        bool some;
        const char* porque;
    };
    // A process can have made the file only if it started before the last write. One that started
    // 2 s after it has a reused id, and the file goes. At 500 ms after, the clocks are too coarse
    // to be sure, and the file stays, as it does when the start is unknown: doubt always keeps the
    // file.
    const std::vector<Caso> casos = {
        // Its id is this run's, which has begun no download: the process "alive" is this one.
        {100, {Situacao::iniciado, escrita - um_ms}, true, "this run's own id"},
        {201, {Situacao::ausente, {}}, true, "no process has it"},
        {202,
         {Situacao::iniciado, escrita + std::chrono::seconds(2)},
         true,
         "reused after the last write"},
        {203, {Situacao::iniciado, escrita - um_ms}, false, "a live run's"},
        {204,
         {Situacao::iniciado, escrita + std::chrono::milliseconds(500)},
         false,
         "started too near the last write to tell"},
        {205, {Situacao::desconhecido, {}}, false, "cannot be told"},
    };
    teste::PastaTemporaria pasta;
    const fs::path exe = pasta.caminho() / "app" / "vantorell-app";
    teste::escrever_arquivo(exe, kVelho);
    teste::escrever_arquivo(pasta.caminho() / "fora", "fora");
    std::set<std::string> esperados = {"vantorell-app"};
    for (const Caso& c : casos) {
        processos.inicios[c.pid] = c.inicio;
        const fs::path arquivo = exe.parent_path() / sobra("vantorell-app", c.pid);
        teste::escrever_arquivo(arquivo, "parcial");
        // Comes after the writing, which would itself set a new time.
        gravado_em(arquivo, escrita);
        if (!c.some) {
            esperados.insert(arquivo.filename().string());
        }
    }
    // Hostile entries with the ids of gone makers: a link, a folder, names a download never
    // has, all left as they are.
    const std::vector<std::string> estranhos = {
        sobra("vantorell-app", 100, "00000000000000aa"),
        sobra("vantorell-app", 201, "00000000000000bb"),
        sobra("vantorell-app", 202, "0123456789abcdeF"),
        sobra("vantorell-app", 201, "0123456789abcdef0"),
        sobra("vantorell-app", 100) + ".parcial",
        sobra("outro-app", 100),
    };
    // Positions 0 and 1 are made as the link and the folder, so the list's order is tied to these
    // lines. The ids 100, 201 and 202 are ones whose files go in the table above, so it is the
    // kind of entry or the shape of the name that must save these.
    fs::create_symlink(pasta.caminho() / "fora", exe.parent_path() / estranhos[0]);
    teste::escrever_arquivo(exe.parent_path() / estranhos[1] / "dentro", "dentro");
    for (std::size_t i = 2; i < estranhos.size(); ++i) {
        teste::escrever_arquivo(exe.parent_path() / estranhos[i], "x");
    }
    for (const std::string& nome : estranhos) {
        // Done in a later loop because putting a file into the folder changes the folder's own
        // write time.
        gravado_em(exe.parent_path() / nome, escrita);
        esperados.insert(nome);
    }

    limpar_sobras_da_atualizacao(exe, processos);
    EXPECT_EQ(nomes_em(exe.parent_path()), esperados);
    for (const Caso& c : casos) {
        // The table's files carry the default ending, so their names can be built again here to
        // tell which case failed.
        EXPECT_EQ(!fs::exists(exe.parent_path() / sobra("vantorell-app", c.pid)), c.some)
            << c.porque;
    }
    EXPECT_EQ(teste::ler_arquivo(pasta.caminho() / "fora"), "fora");
    EXPECT_EQ(teste::ler_arquivo(exe.parent_path() / estranhos[1] / "dentro"), "dentro");
    EXPECT_EQ(teste::ler_arquivo(exe), std::string(kVelho));
}

// The machine's answer, for a child of the test only: its start, read from its stat line
// whatever its name holds, lies between the moments around its birth; a file of its id
// written before it started is a reused id's and goes, one written after stays.
TEST(SobrasDoAtualizador, InicioDeUmProcessoFilho) {
    // Taken right before and right after the child is made, so its true start lies between the
    // two.
    const auto antes = agora();
    const ProcessoVivo filho;
    const auto depois = agora();
    const InicioDoProcesso inicio = processos_do_sistema().inicio(filho.pid());
    // The start time means something only in this state, so the test stops here otherwise.
    ASSERT_EQ(inicio.situacao, InicioDoProcesso::Situacao::iniciado);
    // The start is counted in clock ticks; the clocks' distance is read at another moment.
    EXPECT_GE(inicio.em, antes - std::chrono::milliseconds(500));
    EXPECT_LE(inicio.em, depois + std::chrono::milliseconds(500));
    EXPECT_EQ(processos_do_sistema().inicio(pid_morto()).situacao,
              InicioDoProcesso::Situacao::ausente);
    EXPECT_EQ(processos_do_sistema().proprio(), ::getpid());

    teste::PastaTemporaria pasta;
    const fs::path exe = pasta.caminho() / "vantorell-app";
    teste::escrever_arquivo(exe, kVelho);
    const std::string reusado = sobra("vantorell-app", filho.pid(), "00000000000000aa");
    const std::string vivo = sobra("vantorell-app", filho.pid(), "00000000000000bb");
    teste::escrever_arquivo(pasta.caminho() / reusado, "parcial");
    // Same id and same living process for both files; only the write time differs. An hour either
    // way is far beyond the margin within which the sweep cannot tell.
    gravado_em(pasta.caminho() / reusado, antes - std::chrono::hours(1));
    teste::escrever_arquivo(pasta.caminho() / vivo, "parcial");
    gravado_em(pasta.caminho() / vivo, depois + std::chrono::hours(1));
    limpar_sobras_da_atualizacao(exe);
    EXPECT_EQ(nomes_em(pasta.caminho()), (std::set<std::string>{"vantorell-app", vivo}));
}

// The restart replaces this process by the installed executable, without the arguments of
// this run. The test runs a child of this test program that restarts into a small script
// written by the test; the script writes down what it was started with.
TEST(ReinicioDoAtualizador, FilhoReinicia) {
    // The variable is both the switch and the folder to work in. In a normal run of the whole
    // program it is absent and the test skips itself instead of replacing the test program.
    const char* pasta = std::getenv("VANTORELL_TESTE_REINICIO");
    if (pasta == nullptr) {
        GTEST_SKIP() << "only as the child of RecomecaSemOsArgumentos";
    }
    OpcoesAtualizadorLinux o;
    // Nothing but the executable is set: the restart needs no address and no key.
    o.executavel = fs::path(pasta) / "novo";
    const std::string erro = criar_atualizador_linux(o)->reiniciar();
    // Only reached when the restart failed.
    teste::escrever_arquivo(fs::path(pasta) / "erro", erro);
    // Leaves at once with a status of its own, before GoogleTest can report success. The parent
    // thus tells a failed restart, 3, from a script that ran, 0.
    std::_Exit(3);
}

// Runs this same program again with one test selected and returns its exit status, or -1 if it did
// not exit normally. A successful restart keeps the process id, so the status collected here is
// then the one of the program it restarted into.
int rodar_filho(const fs::path& pasta) {
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    // The last argument plays a link the application was opened with. It must be dropped by the
    // restart, and the script's argument count shows whether it was.
    std::vector<std::string> args = {exe, "--gtest_filter=ReinicioDoAtualizador.FilhoReinicia",
                                     "vantorell://atualizar/painel-x"};
    // These pointers lead into the strings of args, which must not be changed or grown until the
    // child has started. The lists for arguments and environment must both end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The child gets this one variable and nothing of the parent's environment.
    std::vector<std::string> ambiente = {"VANTORELL_TESTE_REINICIO=" + pasta.string()};
    std::vector<char*> envp;
    for (auto& a : ambiente) {
        envp.push_back(a.data());
    }
    envp.push_back(nullptr);
    pid_t filho = -1;
    EXPECT_EQ(posix_spawn(&filho, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = -1;
    EXPECT_EQ(waitpid(filho, &status, 0), filho);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReinicioDoAtualizador, RecomecaSemOsArgumentos) {
    teste::PastaTemporaria pasta;
    const fs::path novo = pasta.caminho() / "novo";
    // Writes its own path, the number of its arguments and the variable, one per line. A zero on
    // the second line means the link argument was not passed on.
    teste::escrever_arquivo(novo,
                            "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$VANTORELL_TESTE_REINICIO\" "
                            "> \"$VANTORELL_TESTE_REINICIO/saida\"\n");
    fs::permissions(novo, fs::perms(0755));
    EXPECT_EQ(rodar_filho(pasta.caminho()), 0);
    // Started as the installed file, with no argument, the environment kept.
    EXPECT_EQ(teste::ler_arquivo(pasta.caminho() / "saida"),
              novo.string() + "\n0\n" + pasta.caminho().string() + "\n");
    EXPECT_FALSE(fs::exists(pasta.caminho() / "erro"));
}

// The new program keeps this process id. A child of this test plays the application: it
// holds nine descriptors opened without close-on-exec (as libraries open theirs) and three
// helper processes (as the web engine has: one running, one that ignores SIGTERM, one
// already ended), and restarts from another thread into a probe that writes down what it
// inherited.
TEST(ReinicioDoAtualizador, NovoProgramaNaoHerdaDescritoresNemFilhos) {
    teste::PastaTemporaria pasta;
    const fs::path relato = pasta.caminho() / "relato";
    const auto r = teste::em_processo_filho(
        [&]() -> std::string {
            // Makes sure 0, 1 and 2 are open before more are added. A new descriptor takes the
            // lowest free number, so a gap here would be filled by one of the nine and blur the
            // expected "0 1 2".
            for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
                if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd) {
                    return "stdio";
                }
            }
            ::setenv("VANTORELL_SONDA_SAIDA", relato.c_str(), 1);
            // Nine: five files, a pipe and a socket pair.
            for (int i = 0; i < 5; ++i) {
                if (::open("/dev/null", O_RDONLY) < 0) {
                    return "open";
                }
            }
            int tubo[2];
            int par[2];
            if (::pipe(tubo) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, par) != 0) {
                return "pipe";
            }
            // Mode 0 ends on SIGTERM, mode 1 does not, and mode 2 has ended but is never collected
            // here, so it still counts as a child. The new program keeps this process id and would
            // inherit all three unless the restart deals with them first.
            for (int modo = 0; modo < 3; ++modo) {
                const pid_t pid = ::fork();
                if (pid < 0) {
                    return "fork";
                }
                if (pid == 0) {
                    ::alarm(10); // never outlives a failed test for long
                    if (modo == 1) {
                        (void)::signal(SIGTERM, SIG_IGN);
                    }
                    if (modo == 2) {
                        ::_exit(0);
                    }
                    for (;;) {
                        ::pause();
                    }
                }
            }
            OpcoesAtualizadorLinux o;
            o.executavel = VANTORELL_SONDA_REINICIO;
            std::string erro;
            // Success replaces the whole process, this waiting thread included, so the join
            // returns only after a failure, and the line below reports it.
            std::thread([&] { erro = criar_atualizador_linux(o)->reiniciar(); }).join();
            return "the restart failed: " + erro;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(r.no_prazo);
    // The status is that of the program started by the restart, which took over the child's
    // process.
    EXPECT_EQ(r.status, 0) << r.relato;
    const auto herdado = teste::ler_arquivo(relato);
    ASSERT_TRUE(herdado);
    std::printf("inherited by the new program: %s", herdado->c_str());
    // Just the three standard descriptors and no child processes are left.
    EXPECT_EQ(*herdado, "0 1 2\nsem filhos\n");
}

TEST(ReinicioDoAtualizador, FalhaVoltaComOMotivo) {
    teste::PastaTemporaria pasta;
    // The folder holds no file named novo, so the restart has nothing to start and must return its
    // reason to the caller, which writes it to erro.
    EXPECT_EQ(rodar_filho(pasta.caminho()), 3);
    const auto erro = teste::ler_arquivo(pasta.caminho() / "erro");
    ASSERT_TRUE(erro);
    EXPECT_NE(erro->find("start the new version: "), std::string::npos) << *erro;
}

} // namespace
} // namespace vantorell
