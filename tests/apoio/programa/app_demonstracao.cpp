// The real application pointed at the fake site, for a look at the page on this machine: the
// site runs in this process on loopback with a few sample extensions, effects and signed
// versions; sign-in is approved by the site after a few polls. Used by scripts/demonstrar.sh,
// which gives it a throw-away HOME and secret store.
//
//   app-demonstracao [--sem-login]
//     --sem-login  the site already knows the session cookie: the list opens at once

#include "api/versao_assinada.hpp"
#include "apoio/cenario_cep.hpp"
#include "apoio/chaves_teste.hpp"
#include "apoio/site_falso.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "lib/app.hpp"
#include "plataforma/gtk/casca_gtk.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace vantorell;
using namespace vantorell::teste;

// Whole name=value pair, as the approved sign-in hands it over; com_sessao compares only the part
// after the equals sign.
constexpr std::string_view kCookie = "sessao=demonstracao";

// ordered_json keeps the keys as written. A braced list becomes an object only when each item is a
// pair starting with a string, so {"mac", "windows"} stays an array.
std::string catalogo() {
    nlohmann::ordered_json c = {
        {"extensoes",
         {{{"slug", "ritmo"},
           {"nome", "Ritmo"},
           {"bundle", "com.vantorell.ritmo"},
           {"resumo", "Cortes no ritmo da música, direto na timeline."},
           {"hosts", {"premiere"}},
           {"plataformas", {"mac", "windows"}}},
          {{"slug", "paleta"},
           {"nome", "Paleta"},
           {"bundle", "com.vantorell.paleta"},
           {"resumo", "Cores de referência tiradas de qualquer quadro."},
           {"hosts", {"premiere", "aftereffects"}},
           {"plataformas", {"mac", "windows"}}},
          {{"slug", "narrador"},
           {"nome", "Narrador"},
           {"bundle", "com.vantorell.narrador"},
           {"resumo", "Narração automática a partir do roteiro."},
           {"hosts", {"premiere"}},
           {"plataformas", {"mac", "windows"}}},
          {{"slug", "janela-velha"},
           {"nome", "Janela Velha"},
           {"bundle", "com.vantorell.janelavelha"},
           {"resumo", "Ainda só no outro sistema."},
           {"hosts", {"premiere"}},
           {"plataformas", {"windows"}}}}},
        {"efeitos",
         {{{"slug", "quarvelo"},
           {"nome", "Quarvelo"},
           {"resumo", "Transições de corte."},
           {"pasta", "Quarvelo"},
           {"arquivos", {"Quarvelo.plugin"}},
           {"plataformas", {"mac", "windows"}}},
          {{"slug", "brilho"},
           {"nome", "Brilho Suave"},
           {"resumo", "Um brilho leve nas altas luzes."},
           {"pasta", "Brilho"},
           {"arquivos", {"Brilho.plugin"}},
           {"plataformas", {"mac", "windows"}}}}},
    };
    return c.dump();
}

// The newest signed version of each product.
std::string ultima_de(std::string_view produto) {
    // These numbers work together with the versions in copias_locais: ritmo has 1.0.0 on disk
    // against 1.2.0 here, paleta 2.4.0 against 3.0.0, and narrador falls through to 1.0.0 on both
    // sides. Changing one side alone changes which copies count as out of date. An unknown or
    // empty product gets 1.0.0 too.
    if (produto == "ritmo") {
        return "1.2.0";
    }
    if (produto == "paleta") {
        return "3.0.0";
    }
    return "1.0.0";
}

// Returns the first value with this name, without percent-decoding, or an empty string when the
// name is absent. In "a=1&product=ritmo" the first pass reads "a=1" and moves p to 4, then the
// second reads "product=ritmo" and returns "ritmo".
std::string valor_na_consulta(const std::string& consulta, std::string_view nome) {
    std::size_t p = 0;
    while (p <= consulta.size()) {
        // With no further '&', find gives npos and min turns it into the end of the text, so the
        // last pair needs no separate case.
        const std::size_t fim = std::min(consulta.find('&', p), consulta.size());
        const std::string par = consulta.substr(p, fim - p);
        // The equals sign is part of the match, so looking for "product" does not stop at
        // "products=x".
        if (par.starts_with(std::string(nome) + "=")) {
            return par.substr(nome.size() + 1);
        }
        // After the last pair p becomes size + 1, which ends the loop; a trailing '&' only adds
        // one empty pair.
        p = fim + 1;
    }
    return {};
}

// True only when the request carries the cookie with the exact value "demonstracao"; a missing
// cookie gives false before the optional is read.
bool com_sessao(const PedidoRecebido& pedido) {
    const auto cookie = pedido.cookie("sessao");
    return cookie && *cookie == kCookie.substr(kCookie.find('=') + 1);
}

void montar_site(SiteFalso& site) {
    site.rota("GET", "/api/health", RespostaFalsa::json("{}"));
    // Answers 401 until the client sends the session cookie, so this one route shows both the
    // signed-out and the signed-in state.
    site.rota("GET", "/api/account/overview", [](const PedidoRecebido& pedido) {
        return com_sessao(pedido) ? RespostaFalsa::json(R"({"email":"demo@vantorell.example"})")
                                  : RespostaFalsa::json("{}", 401);
    });
    // Two pending answers come before the approved one, which carries the same kCookie that
    // com_sessao checks for.
    rotas_de_login(site,
                   {inicio_de_login("pedido-demo", "segredo-demo", "VANT-0426",
                                    "/app/autorizar?c=demo", 600, 2)},
                   {consulta_pendente(), consulta_pendente(),
                    consulta_aprovada("demo@vantorell.example", std::string(kCookie))});
    site.rota("POST", "/api/auth/logout", RespostaFalsa::json("{}"));
    site.rota("GET", "/api/app/catalogo",
              [](const PedidoRecebido&) { return RespostaFalsa::json(catalogo()); });
    // One handler serves both the stable and the beta path, so the two channels offer the same
    // version. The clock is read at each request, so the signed claims carry the current time
    // however long the demonstration has been open.
    const auto versao = [](const PedidoRecebido& pedido) {
        const std::string produto = valor_na_consulta(pedido.consulta, "product");
        const auto agora = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        return versao_assinada(claims_de_teste(produto, ultima_de(produto), agora));
    };
    site.rota("GET", std::string(kCaminhoVersaoEstavel), versao);
    site.rota("GET", std::string(kCaminhoVersaoBeta), versao);
}

// Creates missing parent folders first, since ofstream does not; an existing file is replaced, so
// repeated runs end with the same content.
void escrever(const fs::path& arquivo, const std::string& texto) {
    fs::create_directories(arquivo.parent_path());
    std::ofstream(arquivo) << texto;
}

// Extensions already on this computer: one up to date, one with an update, one outside the
// app's own folder name.
void copias_locais(const fs::path& home) {
    const fs::path cep = home / "Library/Application Support/Adobe/CEP/extensions";
    // The folder name and the bundle id are separate arguments because the last copy below needs
    // them to differ.
    const auto copia = [&](const std::string& pasta, const std::string& bundle,
                           const std::string& nome, const std::string& versao) {
        escrever(cep / pasta / "CSXS/manifest.xml", manifesto_cep(bundle, nome, versao));
        escrever(cep / pasta / "META-INF/signatures.xml", "<signatures/>");
    };
    copia("com.vantorell.ritmo", "com.vantorell.ritmo", "Ritmo", "1.0.0");
    copia("com.vantorell.narrador", "com.vantorell.narrador", "Narrador", "1.0.0");
    copia("Paleta antiga", "com.vantorell.paleta", "Paleta", "2.4.0");
}

} // namespace

int main(int argc, char** argv) {
    // Only the first argument is looked at; anything else there leaves the normal sign-in in
    // place.
    const bool sem_login = argc > 1 && std::string_view(argv[1]) == "--sem-login";
    const char* home = std::getenv("HOME");
    // An empty HOME would make the paths below relative, and the sample files would land in the
    // current folder.
    if (home == nullptr || *home == '\0') {
        std::cerr << "app-demonstracao: HOME is not set\n";
        return 2;
    }
    SiteFalso site;
    montar_site(site);
    // The copies are written before the app starts, so they are already on disk when it first
    // looks.
    copias_locais(home);

    Configuracao configuracao = configuracao_com_chave(site);
    configuracao.endereco_local = "http://localhost:3100";
    // The all-users folders live under the throw-away HOME too, never under the real root.
    configuracao.raiz_sistema = fs::path(home) / "raiz";
    fs::create_directories(configuracao.raiz_sistema);
    if (sem_login) {
        // Setting the same method and path again replaces the handler from montar_site, so the
        // account answers 200 with or without a cookie.
        site.rota("GET", "/api/account/overview",
                  RespostaFalsa::json(R"({"email":"demo@vantorell.example"})"));
    }
    // endl flushes, so the address and port are visible before the app takes over this thread.
    std::cout << "fake site on " << site.endereco() << " (port " << site.porta() << ")"
              << std::endl;
    executar_app(configuracao, [](const ContextoCasca& contexto, GanchosCasca ganchos) {
        return executar_casca(contexto, std::move(ganchos));
    });
}
