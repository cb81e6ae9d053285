#include "apoio/home_temporario.hpp"
#include "apoio/juntar.hpp"
#include "lib/recursos.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace vantorell {
namespace {

TEST(Recursos, CadaArquivoDaPaginaVoltaComOsMesmosBytes) {
    std::set<std::string> vistos;
    for (const auto& entrada : std::filesystem::directory_iterator(PASTA_UI)) {
        const std::string chave = teste::juntar("/", entrada.path().filename().string());
        vistos.insert(chave);
        const Recurso* r = procurar_recurso(recursos_embutidos(), chave);
        ASSERT_NE(r, nullptr) << chave;
        const auto original = teste::ler_arquivo(entrada.path());
        ASSERT_TRUE(original);
        EXPECT_LT(r->comprimido.size(), original->size() + 16) << chave;
        const auto bytes = descomprimir_recurso(*r);
        ASSERT_TRUE(bytes) << chave;
        EXPECT_EQ(*bytes, *original) << chave;
    }
    EXPECT_EQ(vistos.size(), recursos_embutidos().size());
}

TEST(Recursos, TabelaDaPaginaComSeusTipos) {
    const std::pair<std::string_view, std::string_view> esperados[] = {
        {"/app.js", "text/javascript"},     {"/icones.js", "text/javascript"},
        {"/idiomas.js", "text/javascript"}, {"/index.html", "text/html"},
        {"/styles.css", "text/css"},
    };
    ASSERT_EQ(recursos_embutidos().size(), std::size(esperados));
    for (const auto& [caminho, tipo] : esperados) {
        const Recurso* r = procurar_recurso(recursos_embutidos(), caminho);
        ASSERT_NE(r, nullptr) << caminho;
        EXPECT_EQ(r->tipo_mime, tipo) << caminho;
    }
}

TEST(Recursos, CaminhoDesconhecidoNaoAchaNada) {
    for (std::string_view caminho :
         {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "//index.html", "/./index.html",
          "/index.html?x=1", "/../index.html", "/index.htm", "/favicon.ico"}) {
        EXPECT_EQ(procurar_recurso(recursos_embutidos(), caminho), nullptr) << caminho;
    }
}

TEST(Recursos, DadosDanificadosNaoDescomprimem) {
    const Recurso* r = procurar_recurso(recursos_embutidos(), "/index.html");
    ASSERT_NE(r, nullptr);
    // Cut short, and a size that disagrees with the data: both refused, never half a file.
    Recurso cortado = *r;
    // Only the data is shortened; tamanho_original still states the full size, so the input runs
    // out early.
    cortado.comprimido = r->comprimido.first(r->comprimido.size() / 2);
    EXPECT_FALSE(descomprimir_recurso(cortado));
    Recurso menor = *r;
    // Here the data is whole but yields one byte more than declared; the next case yields one byte
    // fewer.
    menor.tamanho_original -= 1;
    EXPECT_FALSE(descomprimir_recurso(menor));
    Recurso maior = *r;
    maior.tamanho_original += 1;
    EXPECT_FALSE(descomprimir_recurso(maior));
}

} // namespace
} // namespace vantorell
