#include "lib/contexto_casca.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace vantorell {
namespace {

Configuracao configuracao_de_teste() {
    Configuracao c;
    c.endereco_do_site = "https://site.example";
    c.endereco_local = "http://localhost:3100";
    c.chave_publica_atualizador = std::string(152, 'A');
    return c;
}

TEST(ContextoCasca, Identidade) {
    const ContextoCasca c = contexto_gerado(configuracao_de_teste());
    EXPECT_EQ(c.identidade.nome_produto, "Vantorell App");
    EXPECT_EQ(c.identidade.versao, "0.1.5");
    EXPECT_EQ(c.identidade.versao_semantica, (VersaoSemantica{0, 1, 5, "", ""}));
    EXPECT_EQ(c.identidade.identificador, "com.vantorell.app");
    EXPECT_EQ(c.identidade.nome_pacote, "vantorell-app");
    EXPECT_EQ(c.identidade.autores, std::vector<std::string>{"Vantorell"});
    EXPECT_EQ(c.identidade.descricao, "Gerenciador das extensoes Vantorell");
    EXPECT_EQ(c.identidade.macos_minimo, "10.13");
}

TEST(ContextoCasca, JanelaMain) {
    const ContextoCasca c = contexto_gerado(configuracao_de_teste());
    ASSERT_EQ(c.janelas.size(), 1u);
    const ConfiguracaoJanela* j = janela_configurada(c, "main");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(janela_configurada(c, "Main"), nullptr);
    EXPECT_EQ(j->conteudo, "index.html");
    EXPECT_EQ(j->titulo, "Vantorell");
    EXPECT_EQ(std::pair(j->largura, j->altura), std::pair(980, 680));
    EXPECT_EQ(std::pair(j->largura_minima, j->altura_minima), std::pair(760, 520));
    EXPECT_FALSE(j->tamanho_maximo);
    EXPECT_FALSE(j->posicao);
    EXPECT_TRUE(j->centralizada);
    EXPECT_FALSE(j->decoracoes);
    EXPECT_TRUE(j->visivel && j->foco && j->focavel);
    EXPECT_TRUE(j->redimensionavel && j->maximizavel && j->minimizavel && j->fechavel);
    EXPECT_FALSE(j->tela_cheia || j->maximizada || j->transparente);
    EXPECT_EQ(j->cor_de_fundo, (CorRgba{11, 12, 16, 255}));
    EXPECT_TRUE(j->sombra);
    EXPECT_FALSE(j->sempre_no_topo || j->sempre_no_fundo || j->em_todas_as_areas);
    EXPECT_FALSE(j->conteudo_protegido || j->fora_da_barra_de_tarefas);
    EXPECT_TRUE(j->soltar_arquivos);
    EXPECT_FALSE(j->navegacao_privada || j->atalhos_de_zoom || j->extensoes_do_navegador);
    EXPECT_TRUE(j->javascript);
    EXPECT_EQ(endereco_do_recurso(c, j->conteudo), "vantorell://app/index.html");
}

TEST(ContextoCasca, PoliticaDeConteudoNaOrdem) {
    const ContextoCasca c = contexto_gerado(configuracao_de_teste());
    EXPECT_EQ(c.politica_de_conteudo,
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self'; font-src 'self'; connect-src 'self' ipc: "
              "http://ipc.vantorell.localhost; form-action 'none'; base-uri 'none'");
    EXPECT_TRUE(c.origem_ipc.starts_with("http://"));
}

TEST(ContextoCasca, IconesEAtualizador) {
    const ContextoCasca c = contexto_gerado(configuracao_de_teste());
    EXPECT_EQ(c.icones.pacote,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                        "icons/128x128@2x.png", "icons/icon.ico"}));
    EXPECT_EQ(c.icones.janela.size(), 4096u);
    // A drawing, not an empty picture: opaque pixels of at least two colours.
    std::set<std::array<std::uint8_t, 4>> cores;
    for (std::size_t i = 0; i < c.icones.janela.size(); i += 4) {
        cores.insert({c.icones.janela[i], c.icones.janela[i + 1], c.icones.janela[i + 2],
                      c.icones.janela[i + 3]});
    }
    EXPECT_GE(cores.size(), 3u);
    EXPECT_TRUE(c.atualizador.enderecos.empty());
    EXPECT_EQ(c.atualizador.chave_publica, std::string(152, 'A'));
    EXPECT_EQ(c.atualizador.modo_instalacao, "passive");
}

TEST(ContextoCasca, RecursosDaPagina) {
    const ContextoCasca c = contexto_gerado(configuracao_de_teste());
    ASSERT_EQ(c.recursos.size(), 5u);
    EXPECT_NE(procurar_recurso(c.recursos, "/" + c.janelas.front().conteudo), nullptr);
}

TEST(ContextoCasca, ConcessaoDaJanelaMain) {
    const ContextoCasca c = contexto_gerado(configuracao_de_teste());
    struct Caso {
        std::string_view rotulo;
        std::string_view comando;
        bool permitido;
    };
    const Caso casos[] = {
        {"main", "janela:minimizar", true},
        {"main", "janela:alternar_maximizar", true},
        {"main", "janela:fechar", true},
        {"main", "janela:iniciar_arrasto", true},
        {"main", "abridor:abrir_endereco", true},
        // Not granted: changing the window, other opener commands, the updater.
        {"main", "janela:definir_titulo", false},
        {"main", "janela:definir_tamanho", false},
        {"main", "abridor:abrir_caminho", false},
        {"main", "atualizador:procurar", false},
        {"main", "atualizador:baixar_e_instalar", false},
        {"main", "janela:Minimizar", false},
        {"main", "janela:minimizar ", false},
        {"main", "", false},
        // The app's own commands are not shell commands.
        {"main", "instalar", false},
        // Another window gets nothing.
        {"outra", "janela:minimizar", false},
        {"main2", "janela:fechar", false},
        {"", "janela:fechar", false},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(comando_da_casca_permitido(c, caso.rotulo, caso.comando), caso.permitido)
            << caso.rotulo << " " << caso.comando;
    }
}

TEST(ContextoCasca, EscopoDoAbridorNaOrdem) {
    const ContextoCasca c = contexto_gerado(configuracao_de_teste());
    ASSERT_EQ(c.concessoes.size(), 1u);
    EXPECT_EQ(nlohmann::json(c.concessoes.front().escopo_abridor).dump(),
              R"([{"url":"https://site.example"},{"url":"https://site.example/*"},)"
              R"({"url":"http://localhost:3100"},{"url":"http://localhost:3100/*"}])");
    EXPECT_EQ(escopo_do_abridor(c, "main").size(), 4u);
    EXPECT_TRUE(escopo_do_abridor(c, "outra").empty());
}

TEST(ContextoCasca, ComandosDoApp) {
    const auto comandos = comandos_do_app();
    EXPECT_EQ(comandos.size(), 19u);
    EXPECT_NE(std::find(comandos.begin(), comandos.end(), "app_instalar_atualizacao"),
              comandos.end());
}

TEST(ContextoCasca, OrigemDaPagina) {
    const ContextoCasca c = contexto_gerado(configuracao_de_teste());
    for (std::string_view sim : {"vantorell://app/index.html", "vantorell://app/"}) {
        EXPECT_TRUE(na_origem_da_pagina(c, sim)) << sim;
    }
    for (std::string_view nao :
         {"vantorell://app", "vantorell://app.evil/index.html", "vantorell://apps/x",
          "vantorell://user@app/", "vantorell://app:1/", "https://app/index.html", "about:blank",
          "", "http://127.0.0.1/vantorell://app/"}) {
        EXPECT_FALSE(na_origem_da_pagina(c, nao)) << nao;
    }
}

TEST(VersaoSemantica, Leitura) {
    EXPECT_EQ(ler_versao_semantica("1.22.333-beta.1+b7"),
              (VersaoSemantica{1, 22, 333, "beta.1", "b7"}));
    for (std::string_view ruim : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+",
                                  "1..3", " 1.2.3", "1.2.3-a..b", "-1.2.3"}) {
        EXPECT_FALSE(ler_versao_semantica(ruim)) << ruim;
    }
}

} // namespace
} // namespace vantorell
