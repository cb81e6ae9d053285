/*
 * Builds the demo's world from two fixed tables: the fake site's catalogue, packages and routes on
 * one side, older installed copies on disk on the other, so that the page has updates to offer.
 * The tables feed a map of published products, keyed by slug and shared by the route handlers,
 * which ties each signed version to the very bytes and path being served. The configuration then
 * points the application at that site and at the same system root that the disk setup fills; the
 * caller has to pass one root to both.
 */
#include "apoio/programa/mundo_demonstracao.hpp"

#include "api/relogio.hpp"
#include "api/versao_assinada.hpp"
#include "apoio/cenario_cep.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "apoio/zip_escritor.hpp"
#include "efeitos/nomes_efeito.hpp"
#include "painel/conferencias.hpp"
#include "painel/pasta_do_app.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell::teste {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The login routes hand out this whole pair, while the session check compares only the part after
// "=".
constexpr std::string_view kCookie = "sessao=demonstracao";
// Used in the site's list of names, in the download addresses and, through its parent domain, in
// the configuration; a change here has to reach all three.
constexpr std::string_view kHostDeDownload = "downloads.vantorell.example";
// Packages are sent a piece at a time so that the progress bar can be followed.
constexpr auto kPausaEntrePedacos = 40ms;
// 640 << 10 is 655,360 bytes of filler per package.
constexpr std::size_t kTamanhoDoRecheio = std::size_t{640} << 10;

// `slug` is the key throughout: map entry, product asked for, download path. `versao` and `notas`
// stay out of the catalogue and reach the page through the signed version.
struct Extensao {
    std::string slug;
    std::string nome;
    std::string bundle;
    std::string resumo;
    std::vector<std::string> hosts;
    std::vector<std::string> plataformas;
    std::string versao; // the newest signed version
    std::string notas;
};

// Slugs share one map with those of the extensions, so a slug present in both tables would
// overwrite the extension's entry. `arquivos` must not be empty, and its names end in a
// four-character extension.
struct Efeito {
    std::string slug;
    std::string nome;
    std::string resumo;
    std::string pasta;
    std::vector<std::string> arquivos;
    std::string versao;
    std::string notas;
};

// Built on the first call and kept, so the reference stays valid. The last entry is for Windows
// only, the case of a product not offered for this system.
const std::vector<Extensao>& extensoes() {
    static const std::vector<Extensao> lista{
        {"ritmo",
         "Ritmo",
         "com.vantorell.ritmo",
         "Cortes no ritmo da música, direto na timeline.",
         {"premiere"},
         {"mac", "windows"},
         "1.2.0",
         "Cortes mais rápidos em sequências longas.\nNovo atalho para marcar batidas."},
        {"paleta",
         "Paleta",
         "com.vantorell.paleta",
         "Cores de referência tiradas de qualquer quadro.",
         {"premiere", "aftereffects"},
         {"mac", "windows"},
         "3.0.0",
         "Paletas salvas por projeto."},
        {"narrador",
         "Narrador",
         "com.vantorell.narrador",
         "Narração automática a partir do roteiro.",
         {"premiere"},
         {"mac", "windows"},
         "1.0.0",
         "Primeira versão oficial."},
        {"legendas",
         "Legendas",
         "com.vantorell.legendas",
         "Legendas a partir do áudio, prontas para revisar.",
         {"premiere"},
         {"mac", "windows"},
         "2.1.0",
         "Revisão lado a lado com o vídeo."},
        {"janela-velha",
         "Janela Velha",
         "com.vantorell.janelavelha",
         "Ainda só no outro sistema.",
         {"premiere"},
         {"windows"},
         "1.0.0",
         "Correções."},
    };
    return lista;
}

const std::vector<Efeito>& efeitos() {
    static const std::vector<Efeito> lista{
        {"quarvelo",
         "Quarvelo",
         "Transições de corte.",
         "Quarvelo",
         {"QuarveloCorte.aex", "QuarveloGiro.aex"},
         "1.0.0",
         "Primeira versão."},
        {"brilho",
         "Brilho Suave",
         "Um brilho leve nas altas luzes.",
         "Brilho",
         {"Brilho.aex"},
         "1.1.0",
         "Brilho mais suave nas bordas."},
    };
    return lista;
}

std::string sha256_hex(std::string_view dados) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> resumo{};
    unsigned int tamanho = 0;
    // EVP_Digest returns 1 on success; a failure ends the process, since a wrong digest would only
    // surface later as a refused package.
    if (EVP_Digest(dados.data(), dados.size(), resumo.data(), &tamanho, EVP_sha256(), nullptr) !=
        1) {
        std::abort();
    }
    static constexpr std::string_view hex = "0123456789abcdef";
    std::string texto;
    for (unsigned int i = 0; i < tamanho; ++i) {
        // High half first, in lower case: the byte 0x3f becomes "3f".
        texto.push_back(hex[resumo[i] >> 4]);
        texto.push_back(hex[resumo[i] & 0xf]);
    }
    return texto;
}

// Bytes that do not compress, stored: the packages are big enough to show their progress.
EntradaZipTeste recheio(std::string nome, std::uint32_t semente) {
    // The standard fixes this generator's sequence, so the same seed gives the same bytes on every
    // run, and a package keeps its filler from one start to the next.
    std::mt19937 gerador(semente);
    std::string bytes(kTamanhoDoRecheio, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(gerador() & 0xff);
    }
    EntradaZipTeste entrada = zip_arquivo(std::move(nome), std::move(bytes));
    entrada.metodo = 0;
    return entrada;
}

// The manifest carries the same bundle and version as the table, so the installed copy agrees with
// the version the site announces. The seed is the slug's length: "narrador" and "legendas", both
// 8, share their filler.
std::string pacote_zxp(const Extensao& e) {
    return montar_zip({
        zip_arquivo("CSXS/manifest.xml", manifesto_cep(e.bundle, e.nome, e.versao)),
        zip_arquivo("META-INF/signatures.xml", "<signatures/>"),
        zip_arquivo("index.html", "<!doctype html><title>" + e.nome + "</title>"),
        recheio("img/fundo.bin", static_cast<std::uint32_t>(e.slug.size())),
    });
}

std::string pacote_de_efeito(const Efeito& e) {
    std::vector<EntradaZipTeste> entradas;
    for (const std::string& arquivo : e.arquivos) {
        // Cuts the four characters of ".aex": "Brilho.aex" gives "Brilho".
        const std::string stem = arquivo.substr(0, arquivo.size() - 4);
        const std::string bundle = nome_do_plugin(arquivo);
        // The literal is split because E is a hex digit: written in one piece, "\x7fE" would be
        // read as a single escape. The mode 0755 marks the entry as executable.
        entradas.push_back(zip_arquivo(bundle + "/Contents/MacOS/" + stem,
                                       "\x7f"
                                       "ELF",
                                       0755));
        entradas.push_back(zip_arquivo(bundle + "/Contents/Info.plist", "<plist/>"));
    }
    // One filler per package, placed in the first plugin, so the size does not grow with the
    // number of files.
    entradas.push_back(recheio(nome_do_plugin(e.arquivos.front()) + "/Contents/Resources/fundo.bin",
                               static_cast<std::uint32_t>(e.slug.size())));
    entradas.push_back(zip_arquivo("LEIAME.txt", e.nome + " " + e.versao + "\n"));
    return montar_zip(entradas);
}

// `pacote` is the source of the signed hash, the signed size and the served body alike, which
// keeps the three in step.
struct Publicado {
    std::string versao;
    std::string notas;
    std::string pacote;
    std::string caminho; // on the download host
};

nlohmann::ordered_json catalogo() {
    // Both arrays exist from the start, so an empty table would still give [] instead of a missing
    // key.
    nlohmann::ordered_json c = {{"extensoes", nlohmann::ordered_json::array()},
                                {"efeitos", nlohmann::ordered_json::array()}};
    for (const Extensao& e : extensoes()) {
        c["extensoes"].push_back({{"slug", e.slug},
                                  {"nome", e.nome},
                                  {"bundle", e.bundle},
                                  {"resumo", e.resumo},
                                  {"hosts", e.hosts},
                                  {"plataformas", e.plataformas}});
    }
    for (const Efeito& e : efeitos()) {
        // In the last pair the two strings become a JSON array; nlohmann makes an object only when
        // every element is itself a pair that starts with a string.
        c["efeitos"].push_back({{"slug", e.slug},
                                {"nome", e.nome},
                                {"resumo", e.resumo},
                                {"pasta", e.pasta},
                                {"arquivos", e.arquivos},
                                {"plataformas", {"mac", "windows"}}});
    }
    return c;
}

// Returns the first match as it stands, with no percent-decoding, or an empty text when the name
// is absent. For "a=1&product=ritmo" the first piece ends at 3, the second runs from 4 to 17, and
// cutting the 8 characters of "product=" leaves "ritmo".
std::string valor_na_consulta(const std::string& consulta, std::string_view nome) {
    std::size_t p = 0;
    while (p <= consulta.size()) {
        // With no further "&", find gives npos and the minimum turns it into the text's end; `p`
        // then passes the size and the loop stops.
        const std::size_t fim = std::min(consulta.find('&', p), consulta.size());
        const std::string par = consulta.substr(p, fim - p);
        if (par.starts_with(std::string(nome) + "=")) {
            return par.substr(nome.size() + 1);
        }
        p = fim + 1;
    }
    return {};
}

RespostaFalsa pacote_pedaco_a_pedaco(const std::string& bytes) {
    RespostaFalsa r;
    r.corpo = bytes;
    r.tipo = "application/zip";
    r.entrega = Entrega::pedaco_a_pedaco;
    r.intervalo = kPausaEntrePedacos;
    return r;
}

// An existing file is truncated, so a second start over the same folder puts the starting state
// back. The temporary stream is closed at the end of the statement.
void escrever(const fs::path& arquivo, const std::string& texto) {
    fs::create_directories(arquivo.parent_path());
    std::ofstream(arquivo, std::ios::binary) << texto;
}

// The same layout as in the package, without the filler. The title also shows the version, so an
// opened page tells which copy it came from.
void copia_cep(const fs::path& pasta, const std::string& bundle, const std::string& nome,
               const std::string& versao) {
    escrever(pasta / "CSXS/manifest.xml", manifesto_cep(bundle, nome, versao));
    escrever(pasta / "META-INF/signatures.xml", "<signatures/>");
    escrever(pasta / "index.html", "<!doctype html><title>" + nome + " " + versao + "</title>");
}

} // namespace

OpcoesSiteFalso opcoes_do_site_da_demonstracao() {
    OpcoesSiteFalso o;
    o.nomes = {"site.test", std::string(kHostDeDownload)};
    return o;
}

void montar_site_da_demonstracao(SiteFalso& site, bool sem_login) {
    // Shared ownership, because the handlers that capture the map run long after this function has
    // returned.
    auto publicados = std::make_shared<std::map<std::string, Publicado>>();
    for (const Extensao& e : extensoes()) {
        (*publicados)[e.slug] = {e.versao, e.notas, pacote_zxp(e),
                                 "/pacotes/" + e.slug + "-" + e.versao + ".zxp"};
    }
    for (const Efeito& e : efeitos()) {
        (*publicados)[e.slug] = {e.versao, e.notas, pacote_de_efeito(e),
                                 "/pacotes/" + e.slug + "-" + e.versao + ".zip"};
    }
    const std::string endereco_de_download = "https://" + std::string(kHostDeDownload);

    // The text after "=" in the constant is "demonstracao", and a request's cookie must equal it.
    // With `sem_login` every request passes, cookie or not.
    const auto com_sessao = [sem_login](const PedidoRecebido& pedido) {
        const auto cookie = pedido.cookie("sessao");
        return sem_login || (cookie && *cookie == kCookie.substr(kCookie.find('=') + 1));
    };
    site.rota("GET", "/api/health", RespostaFalsa::json("{}"));
    site.rota("GET", "/api/account/overview", [com_sessao](const PedidoRecebido& pedido) {
        return com_sessao(pedido) ? RespostaFalsa::json(R"({"email":"demo@vantorell.example"})")
                                  : RespostaFalsa::json("{}", 401);
    });
    // The third poll's answer hands over kCookie, the one value `com_sessao` accepts; any other
    // would leave the page signed out after an approval.
    rotas_de_login(site,
                   {inicio_de_login("pedido-demo", "segredo-demo", "VANT-0426",
                                    "/app/autorizar?c=demo", 600, 2)},
                   {consulta_pendente(), consulta_pendente(),
                    consulta_aprovada("demo@vantorell.example", std::string(kCookie))});
    site.rota("POST", "/api/auth/logout", RespostaFalsa::json("{}"));
    // Turned into text once, here; the versions below are worked out per request.
    site.rota("GET", "/api/app/catalogo", RespostaFalsa::json(catalogo().dump()));

    // Signed at the time of each lookup, over the package that the download host serves.
    const auto versao = [publicados](const PedidoRecebido& pedido) {
        const std::string produto = valor_na_consulta(pedido.consulta, "product");
        const auto it = publicados->find(produto);
        // An absent `product` arrives as an empty text, matches no slug and gets the same 404 as
        // an unknown one.
        if (it == publicados->end()) {
            return RespostaFalsa::json(R"({"error":"produto desconhecido"})", 404);
        }
        const Publicado& p = it->second;
        const std::int64_t agora = agora_em_ms();
        auto claims = claims_de_teste(produto, p.versao, agora);
        // The test claims are overwritten with this package's own figures before signing; changed
        // afterwards, they would no longer be covered by the signature.
        claims["sha256"] = sha256_hex(p.pacote);
        claims["sizeBytes"] = p.pacote.size();
        claims["changes"][0]["notes"] = p.notas;
        return versao_assinada(claims, p.versao);
    };
    // Both channels share one handler, so switching between stable and beta changes nothing in the
    // demo.
    site.rota("GET", std::string(kCaminhoVersaoEstavel), versao);
    site.rota("GET", std::string(kCaminhoVersaoBeta), versao);

    for (const auto& [slug, p] : *publicados) {
        site.rota("GET", p.caminho, pacote_pedaco_a_pedaco(p.pacote));
    }
    // Extensions: the site answers with a redirect to the download host.
    for (const Extensao& e : extensoes()) {
        // Every extension's slug was put in the map above, so [] finds an entry here and never
        // adds an empty one.
        site.rota(
            "GET", "/api/download/" + e.slug,
            RespostaFalsa::redirecionar(endereco_de_download + (*publicados)[e.slug].caminho));
    }
    // Effects: the address comes in the answer's body.
    site.rota("POST", "/api/v1/updates/download",
              [publicados, endereco_de_download](const PedidoRecebido& pedido) {
                  // With exceptions turned off, a malformed body gives a discarded value, for
                  // which is_object() is false; it ends in the 404 below instead of throwing
                  // inside the handler.
                  const auto corpo = nlohmann::json::parse(pedido.corpo, nullptr, false);
                  // The order of the tests matters: the key is looked up only in an object, and
                  // get is reached only for a string, since it throws on any other type.
                  const std::string produto =
                      corpo.is_object() && corpo.contains("product") && corpo["product"].is_string()
                          ? corpo["product"].get<std::string>()
                          : std::string();
                  const auto it = publicados->find(produto);
                  if (it == publicados->end()) {
                      return RespostaFalsa::json(R"({"error":"produto desconhecido"})", 404);
                  }
                  return RespostaFalsa::json(
                      nlohmann::json{{"url", endereco_de_download + it->second.caminho}}.dump());
              });
}

Configuracao configuracao_da_demonstracao(const SiteFalso& site, const fs::path& raiz) {
    Configuracao c = configuracao_com_chave(site);
    c.endereco_local = "http://localhost:3100";
    // The parent domain of kHostDeDownload, so that the addresses given out by the download routes
    // fall under it.
    c.hosts_de_download.dominio_do_site = "vantorell.example";
    // Has to be the folder given to preparar_disco_da_demonstracao, or the older effect laid out
    // there would not be the one the application looks at.
    c.raiz_sistema = raiz;
    return c;
}

void preparar_disco_da_demonstracao(const fs::path& home, const fs::path& raiz) {
    const fs::path cep = home / "Library/Application Support/Adobe/CEP/extensions";
    // Both copies are older than the published versions: Ritmo 1.0.0 against 1.2.0, Paleta 2.4.0
    // against 3.0.0. Paleta's folder is not named after its bundle, so only the manifest inside
    // identifies it. Legendas is left out and stays a first install.
    copia_cep(cep / "com.vantorell.ritmo", "com.vantorell.ritmo", "Ritmo", "1.0.0");
    copia_cep(cep / "Paleta antiga", "com.vantorell.paleta", "Paleta", "2.4.0");

    // Narrador was updated by the app a while ago; its panel has not opened since.
    copia_cep(cep / "com.vantorell.narrador", "com.vantorell.narrador", "Narrador", "1.0.0");
    // pasta_do_app() is not given `home`, so passing another folder to this function does not move
    // the kept copy.
    copia_cep(pasta_do_app() / "anterior/com.vantorell.narrador", "com.vantorell.narrador",
              "Narrador", "0.9.0");
    // The versions repeat those of the two copies above: 1.0.0 installed, 0.9.0 kept for a roll
    // back. 86'400'000 ms is 24 × 60 × 60 × 1000, so the exchange lies one day back. One session
    // without a sign of the panel is already counted, with no notice given yet.
    registrar_conferencia({.slug = "narrador",
                           .bundle = "com.vantorell.narrador",
                           .versao = "1.0.0",
                           .anterior = "0.9.0",
                           .trocado_em = agora_em_ms() - 86'400'000,
                           .sessoes_sem_batimento = 1,
                           .avisado = false});

    // The folder name has to equal `pasta` in the effects table. The version written below, 0.9.0,
    // is behind the published 1.1.0, while Quarvelo has nothing on disk.
    const fs::path brilho = pasta_dos_efeitos(raiz) / "Brilho";
    escrever(brilho / "Brilho.plugin/Contents/MacOS/Brilho", "\x7f"
                                                             "ELF");
    escrever(brilho / "versao.txt", "0.9.0\n");
    // Does nothing when the root already exists.
    fs::create_directories(raiz);
}

} // namespace vantorell::teste
