/*
 * Builds one extension's whole install road in a temporary HOME: a fake site, a state, and an
 * environment whose callbacks record events and answer the host listing. The constructor sets up
 * the account and catalog answers; a test then calls oferecer to sign and serve a version, may
 * override single routes, and runs instalar. The recorded events are read back through eventos and
 * fases, under the same lock the callbacks take. The free functions build package contents and
 * read files, paths and digests for the checks.
 */
#include "cenario_instalacao.hpp"

#include "../lib/estado_teste.hpp"
#include "api/relogio.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"

#include <algorithm>
#include <fstream>
#include <openssl/sha.h>

namespace vantorell::teste {

namespace fs = std::filesystem;

// The values go into the XML unescaped, so they must hold no quotes or markup.
std::string manifesto_zxp(std::string_view bundle, std::string_view versao) {
    return "<?xml version=\"1.0\"?>\n<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"" +
           std::string(bundle) + "\" ExtensionBundleVersion=\"" + std::string(versao) +
           "\" ExtensionBundleName=\"Painel\"/>\n";
}

// The version is written into both the manifest and the page, so packages of two versions differ
// in more than their manifest.
std::vector<EntradaZipTeste> pacote_zxp(std::string_view bundle, std::string_view versao) {
    return {
        zip_pasta("CSXS/"),
        zip_arquivo("CSXS/manifest.xml", manifesto_zxp(bundle, versao)),
        zip_arquivo("META-INF/signatures.xml", "<signatures/>"),
        zip_arquivo("index.html", "<html>" + std::string(versao) + "</html>"),
        zip_arquivo("bin/ajudante", "#!/bin/sh\n", 0755),
    };
}

namespace {

OpcoesSiteFalso opcoes() {
    OpcoesSiteFalso o;
    // A host outside the allowed download hosts, reachable like the others.
    o.nomes = {"site.test", "downloads.vantorell.example", "espelho.example"};
    return o;
}

} // namespace

// home_ is declared before the other members, so it is built first and destroyed last.
CenarioInstalacao::CenarioInstalacao()
    : site(opcoes()), configuracao(configuracao_com_chave(site)) {
    configuracao.hosts_de_download.dominio_do_site = "vantorell.example";
    estado = criar_estado_de_teste(configuracao, home_.caminho() / "sessao.bin").estado;
    // A copy: later changes to this object's configuracao do not reach the install, so tests must
    // change ambiente.configuracao instead.
    ambiente.configuracao = configuracao;
    ambiente.emitir = [this](std::string_view s, std::string_view f, std::uint64_t r,
                             std::optional<std::uint64_t> t) {
        // The lock allows events to arrive on one thread while a test reads them on another.
        const std::lock_guard trava(trava_);
        eventos_.push_back({std::string(s), std::string(f), r, t});
    };
    ambiente.listar_hosts_abertos = [this] {
        const std::lock_guard trava(trava_);
        // Also keeps size() - 1 below from wrapping around on an empty list.
        if (hosts.empty()) {
            return std::vector<std::string>{};
        }
        // With two lists, successive calls use index 0, 1, 1, 1 and so on.
        const std::size_t i = std::min(chamadas_de_hosts_++, hosts.size() - 1);
        return hosts[i];
    };
    // The account answers 401 unless a test sets another route.
    site.rota("GET", "/api/account/overview", RespostaFalsa::json(R"({"error":"x"})", 401));
    item();
}

CenarioInstalacao::~CenarioInstalacao() = default;

void CenarioInstalacao::item(std::vector<std::string> plataformas,
                             std::vector<std::string> antigos) {
    nlohmann::json i = {{"slug", slug},
                        {"nome", "Painel"},
                        {"bundle", bundle},
                        {"antigos", antigos},
                        {"plataformas", plataformas}};
    // array({i}) is spelled out so that the single item is surely wrapped in a list.
    nlohmann::json catalogo = {{"extensoes", nlohmann::json::array({i})},
                               {"efeitos", nlohmann::json::array()}};
    site.rota("GET", "/api/app/catalogo", RespostaFalsa::json(catalogo.dump()));
}

void CenarioInstalacao::oferecer(const std::string& versao, const std::string& bytes,
                                 std::optional<std::string> sha256_assinado) {
    auto claims = claims_de_teste(slug, versao, agora_em_ms() - 1000);
    // A given digest replaces the true one in the signed claims, while the size below stays true,
    // so the lie is about the content alone.
    claims["sha256"] = sha256_assinado.value_or(sha256_hex(bytes));
    claims["sizeBytes"] = bytes.size();
    rota_versao_estavel(site, versao_assinada(claims, versao));
    // The download takes two steps: this address redirects to the downloads host, and the same
    // fake site serves the package there by its path.
    site.rota(
        "GET", std::string("/api/download/") + slug,
        RespostaFalsa::redirecionar("https://downloads.vantorell.example/pacotes/painel.zxp"));
    RespostaFalsa pacote;
    pacote.corpo = bytes;
    pacote.tipo = "application/zip";
    site.rota("GET", "/pacotes/painel.zxp", pacote);
}

std::expected<std::string, ErroComando> CenarioInstalacao::instalar(std::string_view s) {
    return iniciar_instalacao(*estado, ambiente, s);
}

// Returns a copy made under the lock, so the caller can walk it while more events arrive.
std::vector<EventoProgresso> CenarioInstalacao::eventos() const {
    const std::lock_guard trava(trava_);
    return eventos_;
}

std::vector<std::string> CenarioInstalacao::fases() const {
    std::vector<std::string> f;
    for (const auto& e : eventos()) {
        // Only neighbouring repeats are merged: a, a, b, a gives a, b, a, so a phase that comes
        // back still shows.
        if (f.empty() || f.back() != e.fase) {
            f.push_back(e.fase);
        }
    }
    return f;
}

fs::path CenarioInstalacao::pasta_cep() const {
    return home() / "Library" / "Application Support" / "Adobe" / "CEP" / "extensions";
}

fs::path CenarioInstalacao::pasta_do_app() const {
    return home() / "Library" / "Caches" / "Vantorell" / "App";
}

fs::path CenarioInstalacao::troca_pendente() const {
    return home() / "Library" / "Application Support" / "Vantorell" / slug / "updates" /
           "swap-job.json";
}

// nome serves as both the folder's name and the manifest's bundle id. The page text differs from
// the one in pacote_zxp, so old and new content can be told apart.
void CenarioInstalacao::copia_instalada(const std::string& versao, std::string_view nome) {
    const fs::path p = pasta_cep() / std::string(nome);
    escrever_arquivo(p / "CSXS" / "manifest.xml", manifesto_zxp(nome, versao));
    escrever_arquivo(p / "index.html", "antigo " + versao);
}

std::vector<std::string> caminhos_sob(const fs::path& raiz) {
    std::vector<std::string> nomes;
    std::error_code ec;
    // A folder that is missing or cannot be opened gives an empty list, and an error on the way
    // ends the walk with what was found so far.
    for (auto it = fs::recursive_directory_iterator(raiz, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        nomes.push_back(fs::relative(it->path(), raiz).generic_string());
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ler(const fs::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string sha256_hex(std::string_view dados) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), d);
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : d) {
        // High half first, in lower case: byte 0xaf becomes "af", and 32 bytes become 64
        // characters.
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 0xf]);
    }
    return s;
}

} // namespace vantorell::teste
