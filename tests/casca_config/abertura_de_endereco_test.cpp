#include "lib/abertura_de_endereco.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace vantorell {
namespace {

const std::vector<std::string> padroes = {
    "https://site.example",
    "https://site.example/*",
    "http://localhost:3100",
    "http://localhost:3100/*",
};

TEST(AberturaDeEndereco, TabelaDoEscopo) {
    struct Caso {
        std::string_view endereco;
        // What goes to the browser; none when refused.
        std::optional<std::string_view> aberto;
    };
    const Caso casos[] = {
        // The site itself, its pages, the confirmation page with its query.
        {"https://site.example", "https://site.example/"},
        {"https://site.example/", "https://site.example/"},
        {"https://site.example/pt/conta", "https://site.example/pt/conta"},
        {"https://site.example/login/confirmar?codigo=AB-12&x=%20y",
         "https://site.example/login/confirmar?codigo=AB-12&x=%20y"},
        {"https://site.example?x=1", "https://site.example/?x=1"},
        {"https://site.example:443/jp/conta", "https://site.example/jp/conta"},
        {"HTTPS://SITE.EXAMPLE/pt/conta", "https://site.example/pt/conta"},
        // Dot segments stay below the base once parsed.
        {"https://site.example/a/../../b", "https://site.example/b"},
        {"https://site.example/%2e%2e/b", "https://site.example/%2e%2e/b"},
        // The local development address.
        {"http://localhost:3100", "http://localhost:3100/"},
        {"http://localhost:3100/pt/conta?a=b", "http://localhost:3100/pt/conta?a=b"},
        // Look-alike hosts and user info.
        {"https://site.evil.example", std::nullopt},
        {"https://site.example.evil.example/", std::nullopt},
        {"https://evilsite.example/", std::nullopt},
        {"https://site.example@evil.example/", std::nullopt},
        {"https://user@site.example/", std::nullopt},
        {"https://user:senha@site.example/", std::nullopt},
        {"https://evil.example/https://site.example/", std::nullopt},
        {"https://evil.example/?https://site.example", std::nullopt},
        {"https://site.example./", std::nullopt},
        {"https://site%2eexample/", std::nullopt},
        {"https://site.example%2F@evil.example/", std::nullopt},
        {"https://site.example%40evil.example/", std::nullopt},
        {"https://s\xC3\xADte.example/", std::nullopt},
        {"https://xn--ste-fla.example/", std::nullopt},
        // Characters that a browser drops or turns around.
        {"https://site.exa\tmple/", std::nullopt},
        {"https://site.example\\@evil.example/", std::nullopt},
        {" https://site.example/", std::nullopt},
        {"https://site.example/ x", std::nullopt},
        {"https://site.example/\n", std::nullopt},
        // Other ports, other schemes.
        {"https://site.example:8443/", std::nullopt},
        {"https://site.example:80/", std::nullopt},
        {"http://site.example/", std::nullopt},
        {"http://localhost:31000/", std::nullopt},
        {"http://localhost/", std::nullopt},
        {"https://localhost:3100/", std::nullopt},
        {"http://127.0.0.1:3100/", std::nullopt},
        {"http://localhost.:3100/", std::nullopt},
        {"http://localhost:3100.evil.example/", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"ftp://site.example/", std::nullopt},
        {"//site.example/", std::nullopt},
        {"site.example", std::nullopt},
        {"", std::nullopt},
        // Fragments are not part of any pattern.
        {"https://site.example/#x", std::nullopt},
        {"https://site.example/pt/conta#topo", std::nullopt},
    };
    for (const Caso& caso : casos) {
        const auto resultado = endereco_no_escopo(caso.endereco, padroes);
        if (caso.aberto) {
            ASSERT_TRUE(resultado) << caso.endereco;
            EXPECT_EQ(*resultado, *caso.aberto) << caso.endereco;
        } else {
            EXPECT_FALSE(resultado) << caso.endereco << " -> " << resultado.value_or("");
        }
    }
}

TEST(AberturaDeEndereco, PadraoExatoNaoAceitaCaminhoNemConsulta) {
    const std::vector<std::string> so_a_raiz = {"https://site.example"};
    EXPECT_TRUE(endereco_no_escopo("https://site.example", so_a_raiz));
    EXPECT_TRUE(endereco_no_escopo("https://site.example/", so_a_raiz));
    EXPECT_FALSE(endereco_no_escopo("https://site.example/pt/conta", so_a_raiz));
    EXPECT_FALSE(endereco_no_escopo("https://site.example/?x=1", so_a_raiz));
}

TEST(AberturaDeEndereco, SemPadraoOuComPadraoRuimNadaAbre) {
    EXPECT_FALSE(endereco_no_escopo("https://site.example/", {}));
    // A pattern that is not a bare origin allows nothing.
    const std::vector<std::string> ruins = {"",
                                            "/*",
                                            "https://site.example/pt",
                                            "https://u@site.example",
                                            "https://site.example?x",
                                            "site.example/*"};
    for (const std::string& p : ruins) {
        const std::vector<std::string> um = {p};
        EXPECT_FALSE(endereco_no_escopo("https://site.example/pt", um)) << p;
    }
}

} // namespace
} // namespace vantorell
