// The install job against a fake site running as its own process, for the benchmark.
//
//   medir-instalar preparar DIR MB FILES   (MB of content) writes DIR/pacote.zxp, DIR/rotas.json,
//   DIR/chave.pem medir-instalar instalar DIR PORT CA [janela]
//                                           installs into DIR/home; prints "segundos S" and
//                                           "memoria_extra_kib K"; "janela" sends every
//                                           progress event as the shell would
#include "../lib/estado_teste.hpp"
#include "api/relogio.hpp"
#include "apoio/chaves_teste.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "apoio/zip_escritor.hpp"
#include "cenario_instalacao.hpp"
#include "local/instalacao.hpp"
#include "local/progresso.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

namespace vantorell::teste {
namespace {

namespace fs = std::filesystem;

// Shared by the package manifest and the site's answers: bundle also goes into the catalogue item
// and versao into the signed claims, so both sides describe the same release.
constexpr const char* bundle = "com.vantorell.painel";
constexpr const char* versao = "3.0.0";

// Bytes that deflate to about three quarters of their size.
std::string conteudo(std::size_t n, std::uint32_t semente) {
    std::string s(n, '\0');
    // Adding 1 keeps seed 0 from giving a zero state, which the xorshift steps below could never
    // leave. The same seed gives the same bytes, so content is repeatable between runs.
    std::uint32_t x = semente * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Keeps six random bits per byte, as one of 64 characters starting at '0'; 6 of 8 bits is
        // the three quarters promised above.
        c = static_cast<char>('0' + (x & 63));
    }
    return s;
}

// The package must be complete before the claims are made, because they carry its hash and size.
// Everything the installing process needs is left in pasta, so this runs first.
int preparar(const fs::path& pasta, std::size_t megas, std::size_t arquivos) {
    fs::create_directories(pasta);
    std::vector<EntradaZipTeste> entradas{
        zip_arquivo("CSXS/manifest.xml", manifesto_zxp(bundle, versao)),
        zip_arquivo("META-INF/signatures.xml", "<signatures/>"),
    };
    // arquivos must be at least 1. The division drops the remainder: 10 MB over 3 files gives
    // 3495253 bytes each, one byte short of the total.
    const std::size_t cada = megas * 1024 * 1024 / arquivos;
    for (std::size_t i = 0; i < arquivos; ++i) {
        auto e =
            zip_arquivo("dados/" + std::to_string(i % 30) + "/arquivo" + std::to_string(i) + ".bin",
                        conteudo(cada, static_cast<std::uint32_t>(i)));
        e.nivel = 1;
        entradas.push_back(std::move(e));
    }
    const std::string pacote = montar_zip(entradas);
    escrever_arquivo(pasta / "pacote.zxp", pacote);

    auto claims = claims_de_teste("painel", versao, agora_em_ms());
    // Replaces the test values with those of the package just built, so that the signed version
    // matches the file the site will serve.
    claims["sha256"] = sha256_hex(pacote);
    claims["sizeBytes"] = pacote.size();
    const RespostaFalsa versao_resposta = versao_assinada(claims, versao);
    nlohmann::json item = {
        {"slug", "painel"}, {"nome", "Painel"}, {"bundle", bundle}, {"plataformas", {"mac"}}};
    nlohmann::json catalogo = {{"extensoes", {item}}, {"efeitos", nlohmann::json::array()}};
    // The download route answers with a redirect to another host name, and the last route serves
    // the package from disk by path instead of holding it in the JSON.
    nlohmann::json rotas = {
        {"GET /api/app/catalogo", {{"corpo", catalogo.dump()}}},
        {"GET /api/account/overview", {{"status", 401}, {"corpo", "{}"}}},
        {"GET /api/v1/updates", {{"corpo", versao_resposta.corpo}}},
        {"GET /api/download/painel",
         {{"status", 302},
          {"cabecalhos", nlohmann::json::array({nlohmann::json::array(
                             {"Location", "https://downloads.vantorell.example/p/painel.zxp"})})}}},
        {"GET /p/painel.zxp",
         {{"arquivo", (pasta / "pacote.zxp").string()}, {"tipo", "application/zip"}}},
    };
    escrever_arquivo(pasta / "rotas.json", rotas.dump());
    // The test key is made afresh by each process: the installing one reads this one's.
    escrever_arquivo(pasta / "chave.pem", chave_do_site().pem_publico());
    std::cout << "pacote " << pacote.size() << " bytes, " << arquivos << " arquivos\n";
    return 0;
}

// The second field of statm is resident memory in pages. With 4096-byte pages each counts as 4
// KiB, so 1000 pages give 4000. If the file cannot be read the result is 0.
long residente_kib() {
    std::ifstream statm("/proc/self/statm");
    long total = 0;
    long residente = 0;
    statm >> total >> residente;
    return residente * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Drops every event after writing it, as the shell's queue would take it.
class CascaMuda final : public Casca {
public:
    // Adding up the sizes uses each payload without storing it, so events do not pile up in the
    // memory figure.
    void emitir_texto(std::string_view, std::string payload) override { bytes += payload.size(); }
    // There is no main loop here, so the work runs at once on the calling thread.
    void na_thread_principal(std::function<void()> f) override { f(); }
    // No window exists to return a reference to, so code reaching for one ends the benchmark at
    // once.
    Janela& janela() override { std::abort(); }
    void reiniciar() override {}
    std::size_t bytes = 0;
};

int instalar(const fs::path& pasta, const std::string& porta, const fs::path& ca, bool janela) {
    // Home is wiped on each run so that an earlier install cannot change the timing, and HOME is
    // set before the state is created.
    const fs::path home = pasta / "home";
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    Configuracao c;
    c.endereco_do_site = "https://site.test";
    c.arquivo_ca = ca;
    // The URLs keep their host names while connections go to the local port. Both names are
    // needed, since the download redirects from the site to the second one.
    c.conectar_a = {"site.test:443:127.0.0.1:" + porta,
                    "downloads.vantorell.example:443:127.0.0.1:" + porta};
    c.hosts_de_download.dominio_do_site = "vantorell.example";
    c.chave_publica_manifesto = ler_arquivo(pasta / "chave.pem").value_or("");
    auto estado = criar_estado_de_teste(c, home / "sessao.bin").estado;
    CascaMuda casca;
    AmbienteInstalacao ambiente;
    ambiente.configuracao = c;
    // Without janela no emitter is set, so comparing the two kinds of run shows what the progress
    // events cost.
    if (janela) {
        ambiente.emitir = [&casca](std::string_view s, std::string_view f, std::uint64_t r,
                                   std::optional<std::uint64_t> t) {
            emitir_progresso(casca, s, f, r, t);
        };
    }
    // Taken after the setup, so memory already in use by the state and configuration is subtracted
    // from the result.
    const long antes = residente_kib();
    const auto inicio = std::chrono::steady_clock::now();
    auto r = iniciar_instalacao(*estado, ambiente, "painel");
    const double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    if (!r) {
        std::cerr << "falhou: " << r.error().mensagem << "\n";
        return 1;
    }
    rusage uso{};
    ::getrusage(RUSAGE_SELF, &uso);
    // On Linux ru_maxrss is in KiB, like the baseline, but it is the peak of the whole process. A
    // setup peak higher than the install's would therefore be what is reported.
    std::printf("segundos %.3f\nmemoria_extra_kib %ld\n", segundos, uso.ru_maxrss - antes);
    return 0;
}

} // namespace
} // namespace vantorell::teste

int main(int argc, char** argv) {
    using namespace vantorell::teste;
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "preparar") {
        return preparar(a[1], std::stoul(a[2]), std::stoul(a[3]));
    }
    if ((a.size() == 4 || a.size() == 5) && a[0] == "instalar") {
        // A fifth word other than "janela" is accepted and means no events. A failed install exits
        // with 1, wrong usage with 2.
        return instalar(a[1], a[2], a[3], a.size() == 5 && a[4] == "janela");
    }
    std::cerr << "usage: medir-instalar preparar DIR MB FILES | instalar DIR PORT CA [janela]\n";
    return 2;
}
