/*
 * Builds the record that describes the application to the shell and answers permission questions
 * from it. contexto_gerado copies the settings out of Configuracao, draws the icon and ties grants
 * to permission sets by name; the functions after it only read the finished record. A shell
 * command is allowed when a grant whose window patterns match the label names a set that lists
 * that command, and is refused otherwise. The opener's scope uses the same window matching but
 * hands its patterns back for the caller to apply.
 */
#include "lib/contexto_casca.hpp"

#include "comum/falha_fatal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vantorell {
namespace {

// Plain names, without the "family:" prefix that the shell's own commands carry. comandos_do_app
// hands out a view of this array, which lives for the whole run.
constexpr std::string_view comandos_app[] = {
    "idioma",
    "inicio",
    "login_site_iniciar",
    "login_site_consultar",
    "login_site_cancelar",
    "sair",
    "listar",
    "listar_efeitos",
    "instalar",
    "instalar_efeitos",
    "migrar",
    "desinstalar",
    "desinstalar_efeito",
    "voltar_versao",
    "diagnostico",
    "app_procurar_atualizacao",
    "app_instalar_atualizacao",
    "estado_fila",
    "avisos_pendentes",
};

// A 32 x 32 drawing: a dark rounded square with a light "V".
PixelsIcone desenhar_icone() {
    // Zeroed, so pixels skipped below as outside the square stay fully transparent.
    PixelsIcone pixels{};
    constexpr double raio = 7.0;
    constexpr double lado = lado_icone_janela;
    const auto distancia_ao_segmento = [](double px, double py, double ax, double ay, double bx,
                                          double by) {
        const double dx = bx - ax;
        const double dy = by - ay;
        // Position of the nearest point along the segment, 0 at a and 1 at b. Clamping keeps it
        // between the end points, which gives the strokes round ends. The end points must differ,
        // or the division is by zero.
        double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
    };
    for (int y = 0; y < lado_icone_janela; ++y) {
        for (int x = 0; x < lado_icone_janela; ++x) {
            // Sampled at the pixel's centre, which keeps the shape symmetric in the grid.
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            // How far the pixel lies beyond the centre of the nearest corner's circle, 0 in the
            // middle band. Pixel (0,0) gives 6.5 and 6.5, a distance of 9.19, above 7 and so
            // outside; pixel (2,2) gives 4.5 and 4.5, or 6.36, and is inside. Along a straight
            // edge one of the two is 0, so the edge is filled.
            const double qx = std::max({raio - cx, cx - (lado - raio), 0.0});
            const double qy = std::max({raio - cy, cy - (lado - raio), 0.0});
            const bool dentro = std::hypot(qx, qy) <= raio;
            // Two strokes meeting at (16,25) form the letter; 2.2 is half their width.
            const bool traco = std::min(distancia_ao_segmento(cx, cy, 8, 8, 16, 25),
                                        distancia_ao_segmento(cx, cy, 24, 8, 16, 25)) <= 2.2;
            // Rows from the top, four bytes a pixel: x = 1, y = 2 starts at byte (2 * 32 + 1) * 4
            // = 260.
            std::uint8_t* p = &pixels[((static_cast<std::size_t>(y) * lado_icone_janela) + x) * 4];
            if (!dentro) {
                continue;
            }
            if (traco) {
                p[0] = 240, p[1] = 180, p[2] = 41;
            } else {
                p[0] = 11, p[1] = 12, p[2] = 16;
            }
            p[3] = 255;
        }
    }
    return pixels;
}

// The whole text must match, case included. With "ma*n" and "main", the star first takes nothing,
// "n" fails against "i", the star then takes "i" and "n" matches. An empty pattern matches only an
// empty text.
bool casa_padrao(std::string_view padrao, std::string_view texto) {
    // Plain glob with "*" only; the backtracking point is the last "*" seen.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t estrela = std::string_view::npos;
    std::size_t marca = 0;
    while (t < texto.size()) {
        // Tested before the literal comparison, so that a "*" in the pattern stays a wildcard even
        // when the text has a "*" at the same place.
        if (p < padrao.size() && padrao[p] == '*') {
            estrela = p++;
            marca = t;
        } else if (p < padrao.size() && padrao[p] == texto[t]) {
            ++p, ++t;
        } else if (estrela != std::string_view::npos) {
            // Mismatch after a star: let that star take one more character and try the rest of the
            // pattern again from there.
            p = estrela + 1;
            t = ++marca;
        } else {
            return false;
        }
    }
    // Stars left at the end may stand for nothing, so "main*" also matches "main".
    while (p < padrao.size() && padrao[p] == '*') {
        ++p;
    }
    return p == padrao.size();
}

// Listing a set here grants nothing until a Concessao names it. The grant made in contexto_gerado
// leaves out the title, size, abridor:permitir-abrir-caminho and atualizador:padrao sets, so their
// commands are refused.
std::vector<ConjuntoPermissoes> conjuntos_da_casca() {
    // The shell's families with their default sets, and the single-command permissions that a
    // grant may add. This shell has no query commands: its page needs none, and listening to
    // events happens in the page, so the default sets are empty.
    return {
        {"app:padrao", {}},
        {"eventos:padrao", {}},
        {"imagem:padrao", {}},
        {"menu:padrao", {}},
        {"caminho:padrao", {}},
        {"recurso:padrao", {}},
        {"bandeja:padrao", {}},
        {"webview:padrao", {}},
        {"janela:padrao", {}},
        {"janela:permitir-fechar", {"janela:fechar"}},
        {"janela:permitir-minimizar", {"janela:minimizar"}},
        {"janela:permitir-iniciar-arrasto", {"janela:iniciar_arrasto"}},
        {"janela:permitir-alternar-maximizar", {"janela:alternar_maximizar"}},
        {"janela:permitir-definir-titulo", {"janela:definir_titulo"}},
        {"janela:permitir-definir-tamanho", {"janela:definir_tamanho"}},
        {"abridor:permitir-abrir-endereco", {"abridor:abrir_endereco"}},
        {"abridor:permitir-abrir-caminho", {"abridor:abrir_caminho"}},
        {"atualizador:padrao", {"atualizador:procurar", "atualizador:baixar_e_instalar"}},
    };
}

} // namespace

std::span<const std::string_view> comandos_do_app() {
    return comandos_app;
}

ContextoCasca contexto_gerado(const Configuracao& config) {
    ContextoCasca c;

    const auto versao = ler_versao_semantica(config.versao_app);
    if (!versao) {
        // The dereference of versao just below relies on this call not returning.
        falha_fatal("versao do app invalida: " + config.versao_app);
    }
    c.identidade = {
        .nome_produto = "Vantorell App",
        .versao = config.versao_app,
        .versao_semantica = *versao,
        .identificador = "com.vantorell.app",
        .nome_pacote = "vantorell-app",
        .autores = {"Vantorell"},
        .descricao = "Gerenciador das extensoes Vantorell",
        .macos_minimo = "10.13",
    };

    ConfiguracaoJanela j;
    // The grant below names this same label. Change one without the other and the window loses its
    // shell commands and its opener scope.
    j.rotulo = "main";
    j.conteudo = "index.html";
    j.titulo = "Vantorell";
    j.largura = 980;
    j.altura = 680;
    j.largura_minima = 760;
    j.altura_minima = 520;
    j.centralizada = true;
    // With the system's decorations off, the page relies on the close, minimise, drag and maximise
    // permissions granted below.
    j.decoracoes = false;
    j.cor_de_fundo = {11, 12, 16, 255};
    c.janelas.push_back(std::move(j));

    c.esquema = "vantorell";
    c.anfitriao = "app";
    // Must be set before the directives are put together, because connect-src includes it.
    c.origem_ipc = "http://ipc.vantorell.localhost";

    const std::string diretivas[] = {
        "default-src 'self'", "img-src 'self' data:", "style-src 'self' 'unsafe-inline'",
        "script-src 'self'",  "font-src 'self'",      "connect-src 'self' ipc: " + c.origem_ipc,
        "form-action 'none'", "base-uri 'none'",
    };
    for (const std::string& d : diretivas) {
        // The separator goes only between directives, so the policy neither starts nor ends with
        // "; ".
        if (!c.politica_de_conteudo.empty()) {
            c.politica_de_conteudo += "; ";
        }
        c.politica_de_conteudo += d;
    }

    c.icones.pacote = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.ico"};
    c.icones.janela = desenhar_icone();

    c.atualizador.chave_publica = config.chave_publica_atualizador;
    c.atualizador.modo_instalacao = "passive";

    c.conjuntos = conjuntos_da_casca();
    Concessao padrao;
    padrao.identificador = "padrao";
    padrao.janelas = {"main"};
    // Each entry has to equal the identificador of a set in c.conjuntos. A misspelt one raises no
    // error; it simply permits nothing.
    padrao.permissoes = {
        "app:padrao",
        "eventos:padrao",
        "imagem:padrao",
        "menu:padrao",
        "caminho:padrao",
        "recurso:padrao",
        "bandeja:padrao",
        "webview:padrao",
        "janela:padrao",
        "janela:permitir-fechar",
        "janela:permitir-minimizar",
        "janela:permitir-iniciar-arrasto",
        "janela:permitir-alternar-maximizar",
        "abridor:permitir-abrir-endereco",
    };
    for (const std::string& base : {config.endereco_do_site, config.endereco_local}) {
        padrao.escopo_abridor.push_back({{"url", base}});
        padrao.escopo_abridor.push_back({{"url", base + "/*"}});
    }
    c.concessoes.push_back(std::move(padrao));

    c.recursos = recursos_embutidos();
    c.endereco_do_site = config.endereco_do_site;
    c.endereco_local = config.endereco_local;
    return c;
}

// Compares labels exactly, without patterns. The pointer leads into contexto.janelas, so it is
// good only while the context lives and that list is unchanged.
const ConfiguracaoJanela* janela_configurada(const ContextoCasca& contexto,
                                             std::string_view rotulo) {
    for (const ConfiguracaoJanela& j : contexto.janelas) {
        if (j.rotulo == rotulo) {
            return &j;
        }
    }
    return nullptr;
}

namespace {

bool concessao_vale_para(const Concessao& concessao, std::string_view rotulo) {
    return std::any_of(concessao.janelas.begin(), concessao.janelas.end(),
                       [&](const std::string& p) { return casa_padrao(p, rotulo); });
}

} // namespace

// Grants only add up; none can take away what another gives. For "main" and "janela:fechar", the
// grant "padrao" matches the label, its janela:permitir-fechar names a set holding the command,
// and the answer is true. "janela:definir_titulo" is in a set that no grant names, so it gives
// false.
bool comando_da_casca_permitido(const ContextoCasca& contexto, std::string_view rotulo,
                                std::string_view comando) {
    for (const Concessao& concessao : contexto.concessoes) {
        if (!concessao_vale_para(concessao, rotulo)) {
            continue;
        }
        for (const std::string& id : concessao.permissoes) {
            for (const ConjuntoPermissoes& conjunto : contexto.conjuntos) {
                if (conjunto.identificador == id &&
                    std::find(conjunto.comandos.begin(), conjunto.comandos.end(), comando) !=
                        conjunto.comandos.end()) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Patterns from several matching grants are joined in grant order, duplicates kept.
std::vector<std::string> escopo_do_abridor(const ContextoCasca& contexto, std::string_view rotulo) {
    std::vector<std::string> padroes;
    for (const Concessao& concessao : contexto.concessoes) {
        if (!concessao_vale_para(concessao, rotulo)) {
            continue;
        }
        for (const nlohmann::json& item : concessao.escopo_abridor) {
            // On an item that is not an object, find gives end(), so such items are skipped, as
            // are those whose "url" is not a string.
            const auto url = item.find("url");
            if (url != item.end() && url->is_string()) {
                padroes.push_back(url->get<std::string>());
            }
        }
    }
    return padroes;
}

// The file name is joined as it stands: no escaping, and a leading "/" would be doubled.
std::string endereco_do_recurso(const ContextoCasca& contexto, std::string_view arquivo) {
    return contexto.esquema + "://" + contexto.anfitriao + "/" + std::string(arquivo);
}

bool na_origem_da_pagina(const ContextoCasca& contexto, std::string_view endereco) {
    const std::string prefixo = contexto.esquema + "://" + contexto.anfitriao + "/";
    return endereco.starts_with(prefixo);
}

} // namespace vantorell
