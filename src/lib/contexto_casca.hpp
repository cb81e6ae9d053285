#pragma once
// The shell context: one constant record that describes the whole application to the shell
// (identity, the window "main", the content security policy, icons, the updater's settings,
// the page's permissions and the page files). Built from build-time values only.

#include "comum/versao_semantica.hpp"
#include "lib/configuracao.hpp"
#include "lib/recursos.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

struct IdentidadeApp {
    std::string nome_produto;
    std::string versao;
    VersaoSemantica versao_semantica;
    std::string identificador;
    std::string nome_pacote;
    std::vector<std::string> autores;
    std::string descricao;
    std::string macos_minimo;
};

struct CorRgba {
    std::uint8_t vermelho = 0;
    std::uint8_t verde = 0;
    std::uint8_t azul = 0;
    std::uint8_t alfa = 255;
    friend bool operator==(const CorRgba&, const CorRgba&) = default;
};

struct ConfiguracaoJanela {
    std::string rotulo;
    // A page file inside the application's own origin.
    std::string conteudo;
    std::string titulo;
    int largura = 0;
    int altura = 0;
    int largura_minima = 0;
    int altura_minima = 0;
    // None: no maximum size, no position given.
    std::optional<std::pair<int, int>> tamanho_maximo;
    std::optional<std::pair<int, int>> posicao;
    bool centralizada = false;
    bool decoracoes = true;
    bool visivel = true;
    bool foco = true;
    bool focavel = true;
    bool redimensionavel = true;
    bool maximizavel = true;
    bool minimizavel = true;
    bool fechavel = true;
    bool tela_cheia = false;
    bool maximizada = false;
    bool transparente = false;
    CorRgba cor_de_fundo;
    bool sombra = true;
    bool sempre_no_topo = false;
    bool sempre_no_fundo = false;
    bool em_todas_as_areas = false;
    bool conteudo_protegido = false;
    bool fora_da_barra_de_tarefas = false;
    bool soltar_arquivos = true;
    bool navegacao_privada = false;
    bool atalhos_de_zoom = false;
    bool extensoes_do_navegador = false;
    bool javascript = true;
};

constexpr int lado_icone_janela = 32;
using PixelsIcone =
    std::array<std::uint8_t, std::size_t{lado_icone_janela} * lado_icone_janela * 4>;

struct Icones {
    // Bundle icon files (the macOS bundle's; named here, drawn by the packaging).
    std::vector<std::string> pacote;
    // The window's default icon, RGBA rows from the top.
    PixelsIcone janela{};
};

struct ConfiguracaoAtualizador {
    // Filled at run time from the site's base address.
    std::vector<std::string> enderecos;
    // Base64 of the two-line minisign public-key file.
    std::string chave_publica;
    std::string modo_instalacao;
};

// A named set of the shell's own commands.
struct ConjuntoPermissoes {
    std::string identificador;
    std::vector<std::string> comandos;
};

struct Concessao {
    std::string identificador;
    // Window labels the grant holds for (a "*" stands for any run of characters).
    std::vector<std::string> janelas;
    // Identifiers of permission sets (ConjuntoPermissoes) granted.
    std::vector<std::string> permissoes;
    // Allowed addresses of the URL opener, each {"url": pattern}, in order.
    std::vector<nlohmann::json> escopo_abridor;
};

struct ContextoCasca {
    IdentidadeApp identidade;
    std::vector<ConfiguracaoJanela> janelas;
    // The custom scheme and host under which the page is served ("vantorell://app/...").
    std::string esquema;
    std::string anfitriao;
    // Plain HTTP origin of the shell's IPC, named in "connect-src".
    std::string origem_ipc;
    std::string politica_de_conteudo;
    Icones icones;
    ConfiguracaoAtualizador atualizador;
    std::vector<ConjuntoPermissoes> conjuntos;
    std::vector<Concessao> concessoes;
    std::span<const Recurso> recursos;
    // The site's base address and the local development address (the opener's scope).
    std::string endereco_do_site;
    std::string endereco_local;
};

// The application's own commands, always permitted to the page.
[[nodiscard]] std::span<const std::string_view> comandos_do_app();

[[nodiscard]] ContextoCasca contexto_gerado(const Configuracao& config);

// The configured window with this label, or none.
[[nodiscard]] const ConfiguracaoJanela* janela_configurada(const ContextoCasca& contexto,
                                                           std::string_view rotulo);

// Whether the window with this label may call this command of the shell itself.
[[nodiscard]] bool comando_da_casca_permitido(const ContextoCasca& contexto,
                                              std::string_view rotulo, std::string_view comando);

// The opener's allowed patterns for the window, in order (empty when none granted).
[[nodiscard]] std::vector<std::string> escopo_do_abridor(const ContextoCasca& contexto,
                                                         std::string_view rotulo);

// The address of a page file: "vantorell://app/index.html".
[[nodiscard]] std::string endereco_do_recurso(const ContextoCasca& contexto,
                                              std::string_view arquivo);

// Whether an address the web view reports lies in the page's own origin.
[[nodiscard]] bool na_origem_da_pagina(const ContextoCasca& contexto, std::string_view endereco);

} // namespace vantorell
