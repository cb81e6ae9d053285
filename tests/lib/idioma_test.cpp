#include "lib/idioma.hpp"
#include "lib/mensagens.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace vantorell {
namespace {

TEST(Idioma, EscolhidoPelaPrimeiraEntrada) {
    struct Caso {
        std::vector<std::string> preferidos;
        Idioma esperado;
    };
    const std::vector<Caso> casos = {
        {{"pt-BR"}, Idioma::pt},
        {{"pt-PT"}, Idioma::pt},
        {{"pt"}, Idioma::pt},
        {{"PT"}, Idioma::pt},
        {{"pt_PT"}, Idioma::pt},
        {{"Pt_br-x"}, Idioma::pt},
        {{"pt-"}, Idioma::pt},
        {{"ptx"}, Idioma::en},
        {{"p"}, Idioma::en},
        {{"-pt"}, Idioma::en},
        {{"pt.UTF-8"}, Idioma::en}, // only "-" and "_" end the language
        {{"ja-JP"}, Idioma::jp},
        {{"JA"}, Idioma::jp},
        {{"ja_JP"}, Idioma::jp},
        {{"jp"}, Idioma::en}, // the system's code is "ja"; "jp" is only ours
        {{"en-US"}, Idioma::en},
        {{"en-GB"}, Idioma::en},
        {{"es-ES"}, Idioma::en},
        {{"fr"}, Idioma::en},
        {{"zh-Hans"}, Idioma::en},
        {{"es-ES", "pt-BR"}, Idioma::en}, // only the first entry counts
        {{"en", "ja"}, Idioma::en},
        {{"ja", "pt"}, Idioma::jp},
        {{}, Idioma::en},
        {{""}, Idioma::en},
        {{"", "pt-BR"}, Idioma::en},
        {{"\xC3\xA9pt"}, Idioma::en},
    };
    for (const Caso& caso : casos) {
        std::string lista;
        for (const std::string& e : caso.preferidos) {
            lista += "[" + e + "]";
        }
        EXPECT_EQ(escolher_idioma(caso.preferidos), caso.esperado) << lista;
    }
}

TEST(Idioma, Codigos) {
    EXPECT_EQ(codigo_do_idioma(Idioma::pt), "pt");
    EXPECT_EQ(codigo_do_idioma(Idioma::en), "en");
    EXPECT_EQ(codigo_do_idioma(Idioma::jp), "jp");
}

// Runs in a fresh process, so that this is the first use of the language in it: several threads
// ask at once, then the preference changes, and the language must not follow it.
[[noreturn]] void primeiro_uso_em_processo_novo() {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANGUAGE", "ja_JP.UTF-8:pt_BR", 1);
    ::setenv("LANG", "pt_BR.UTF-8", 1);
    constexpr int kFios = 8;
    std::latch largada(kFios);
    std::vector<Idioma> vistos(kFios, Idioma::pt);
    std::vector<std::jthread> fios;
    for (int i = 0; i < kFios; ++i) {
        fios.emplace_back([&, i] {
            largada.arrive_and_wait();
            vistos[static_cast<std::size_t>(i)] = idioma_atual();
        });
    }
    fios.clear();
    for (const Idioma visto : vistos) {
        if (visto != Idioma::jp) {
            std::_Exit(1);
        }
    }
    ::setenv("LANGUAGE", "pt_BR", 1);
    ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
    if (idioma_atual() != Idioma::jp) {
        std::_Exit(2);
    }
    // The process-wide routines use the language fixed at the first call.
    if (traduzir("Outra operação está em andamento.") != "別の処理を実行中です。") {
        std::_Exit(3);
    }
    if (traduzir_preencher("O site respondeu {status}.", {{"status", 502}}) !=
        "サイトの応答: 502。") {
        std::_Exit(4);
    }
    std::_Exit(0);
}

TEST(Idioma, FixadoNoPrimeiroUsoParaOProcessoInteiro) {
    // "threadsafe" runs the statement in a newly started copy of this program, where nothing
    // has asked for the language yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(primeiro_uso_em_processo_novo(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vantorell
