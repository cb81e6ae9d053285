/*
 * Checks the message table on its own first, then the look-up and filling functions that read it.
 * The table tests walk the rows and compare each translation with its Portuguese text, which
 * doubles as the look-up key; marcadores and comeca_minusculo reduce a text to the features being
 * compared. The later tests pass templates and name/value pairs and compare whole results. The
 * language is passed in on each call, so no result here depends on the environment or on the
 * language the process settles on. Rewording a row means updating the exact strings repeated here.
 */
#include "lib/mensagens.hpp"
#include "lib/tabela_mensagens.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace vantorell {
namespace {

// The placeholders of a text ("{" + lower-case letters + "}"), sorted.
std::vector<std::string> marcadores(std::string_view texto) {
    std::vector<std::string> achados;
    // The search resumes one character after the last opening brace, not after the end of a match.
    // In "{x{e}}" the brace at 0 is rejected because its letters stop at another "{", and the one
    // at 2 is still found and yields "{e}".
    for (auto abre = texto.find('{'); abre != std::string_view::npos;
         abre = texto.find('{', abre + 1)) {
        auto fim = abre + 1;
        while (fim < texto.size() && texto[fim] >= 'a' && texto[fim] <= 'z') {
            ++fim;
        }
        // At least one letter is required, so "{}" is rejected. The bounds test comes before the
        // read of texto[fim], because an unclosed "{e" leaves fim equal to the size.
        if (fim > abre + 1 && fim < texto.size() && texto[fim] == '}') {
            achados.emplace_back(texto.substr(abre, fim - abre + 1));
        }
    }
    // Translations may put placeholders in another order, so sorting lets the lists be compared
    // directly. Repeats are kept: a text with {v} twice gives two entries, and a translation that
    // has it once does not match.
    std::ranges::sort(achados);
    return achados;
}

// A leading placeholder counts as lower case, so "{nome} não é..." is treated like a fragment
// rather than a sentence. Only the first byte is looked at and only a to z match, so a text
// starting with an accented letter gives false.
bool comeca_minusculo(std::string_view texto) {
    return !texto.empty() &&
           ((texto.front() >= 'a' && texto.front() <= 'z') || texto.front() == '{');
}

TEST(TabelaMensagens, TamanhoEChavesDistintas) {
    const auto tabela = tabela_mensagens();
    // Adding or removing a row means changing this number here and in LinhasDadasExatas.
    ASSERT_EQ(tabela.size(), 109u);
    std::set<std::string_view> chaves;
    for (const LinhaMensagem& linha : tabela) {
        // insert reports false in second when the key is already present. Keys must be distinct
        // because a look-up by Portuguese text can return only one row.
        EXPECT_TRUE(chaves.insert(linha.pt).second) << "repeated: " << linha.pt;
        EXPECT_FALSE(linha.en.empty()) << linha.pt;
        EXPECT_FALSE(linha.jp.empty()) << linha.pt;
    }
}

TEST(TabelaMensagens, TraducoesComOsMesmosMarcadores) {
    const std::set<std::string> nomes_conhecidos = {
        "{e}",      "{status}",  "{produto}", "{esperado}", "{nome}",    "{b}",
        "{bundle}", "{v}",       "{versao}",  "{pasta}",    "{slug}",    "{base}",
        "{codigo}", "{abertos}", "{err}",     "{falhas}",   "{anterior}"};
    std::set<std::string> usados;
    for (const LinhaMensagem& linha : tabela_mensagens()) {
        const auto pt = marcadores(linha.pt);
        EXPECT_EQ(marcadores(linha.en), pt) << linha.pt;
        EXPECT_EQ(marcadores(linha.jp), pt) << linha.pt;
        usados.insert(pt.begin(), pt.end());
        // Every brace belongs to a placeholder.
        const auto chaves = [](std::string_view t) {
            // Opening braces that marcadores rejects still count here. A mistyped "{E}" gives one
            // brace but no placeholder, so the comparison below fails even if all three languages
            // share the mistake.
            return std::ranges::count(t, '{');
        };
        EXPECT_EQ(chaves(linha.pt), static_cast<std::ptrdiff_t>(pt.size())) << linha.pt;
        EXPECT_EQ(chaves(linha.en), static_cast<std::ptrdiff_t>(pt.size())) << linha.en;
        EXPECT_EQ(chaves(linha.jp), static_cast<std::ptrdiff_t>(pt.size())) << linha.jp;
    }
    // Equality works both ways: a placeholder name new to the table must be added to the list
    // above, and a name that no row uses any more must be taken out.
    EXPECT_EQ(usados, nomes_conhecidos);
}

TEST(TabelaMensagens, TraducoesComAFormaDoPortugues) {
    for (const LinhaMensagem& linha : tabela_mensagens()) {
        // The Portuguese text decides whether a row is a full sentence or a fragment; both
        // translations must then end the same way, the Japanese one with its own full stop.
        const bool frase = linha.pt.ends_with(".");
        EXPECT_EQ(comeca_minusculo(linha.en), comeca_minusculo(linha.pt)) << linha.en;
        EXPECT_EQ(linha.en.ends_with("."), frase) << linha.en;
        EXPECT_EQ(linha.jp.ends_with("。"), frase) << linha.jp;
        EXPECT_FALSE(linha.jp.ends_with(".")) << linha.jp;
        // Japanese rows use full-width parentheses. Those are multi-byte in UTF-8 and share no
        // byte with the ASCII pair, so this byte search does not match them by accident.
        EXPECT_EQ(linha.jp.find_first_of("()"), std::string_view::npos) << linha.jp;
        // The brand is the same in every language.
        const bool marca = linha.pt.find("Vantorell") != std::string_view::npos;
        EXPECT_EQ(linha.en.find("Vantorell") != std::string_view::npos, marca) << linha.en;
        EXPECT_EQ(linha.jp.find("Vantorell") != std::string_view::npos, marca) << linha.jp;
    }
}

TEST(TabelaMensagens, LinhasDadasExatas) {
    // linha counts from 1, while the table is indexed from 0. Leaving en and jp empty means that
    // only the Portuguese text of that row is checked.
    struct Dada {
        std::size_t linha;
        LinhaMensagem textos;
    };
    const std::vector<Dada> dadas = {
        {1,
         {"Sem conexão com o site ({e}).", "No connection to the site ({e}).",
          "サイトに接続できません（{e}）。"}},
        {2,
         {"O site respondeu {status}.", "The site responded with {status}.",
          "サイトの応答: {status}。"}},
        {4, {"endereço de download fora dos servidores da Vantorell", {}, {}}},
        {17,
         {"a versão assinada é de {produto}, não de {esperado}",
          "the signed version belongs to {produto}, not {esperado}",
          "署名済みバージョンは {esperado} ではなく {produto} のものです"}},
        {37, {"{nome} não é uma extensão Vantorell", {}, {}}},
        {66,
         {"Feche o Premiere e o After Effects antes ({abertos} aberto).",
          "Close Premiere and After Effects first ({abertos} open).",
          "先に Premiere と After Effects を閉じてください（{abertos} が起動中）。"}},
        {68,
         {"Outra operação está em andamento.", "Another operation is in progress.",
          "別の処理を実行中です。"}},
        {87,
         {"Espere a instalação em andamento terminar.", "Wait for the current install to finish.",
          "実行中のインストールが終わるまでお待ちください。"}},
        {103,
         {"A versão {versao} não abriu nesta máquina (o Premiere recusou a assinatura). Voltamos "
          "para a {anterior}.",
          "Version {versao} did not open on this computer (Premiere rejected the signature). We "
          "went back to {anterior}.",
          "バージョン {versao} はこのコンピューターで開けませんでした（Premiere "
          "が署名を拒否）。{anterior} に戻しました。"}},
        {106,
         {"A versão {versao} foi instalada, mas o painel ainda não abriu. Se ele aparece vazio no "
          "Premiere, use Voltar versão.",
          "Version {versao} was installed, but the panel has not opened yet. If it shows up empty "
          "in Premiere, use Roll back.",
          "バージョン {versao} をインストールしましたが、パネルはまだ開いていません。Premiere "
          "で空白のまま表示される場合は「元に戻す」を使ってください。"}},
        {107,
         {"A versão {versao} do app foi instalada, mas o app não conseguiu se reabrir ({e}). "
          "Feche e abra o app de novo.",
          "Version {versao} of the app was installed, but the app could not restart itself "
          "({e}). Close the app and open it again.",
          "アプリのバージョン {versao} "
          "をインストールしましたが、アプリを再起動できませんでした（{e}）。アプリを閉じて、"
          "もう一度開いてください。"}},
    };
    const auto tabela = tabela_mensagens();
    // This has to stop the test rather than just record a failure, since the rows below are
    // indexed without a bounds check.
    ASSERT_EQ(tabela.size(), 109u);
    for (const Dada& dada : dadas) {
        const LinhaMensagem& linha = tabela[dada.linha - 1];
        EXPECT_EQ(linha.pt, dada.textos.pt) << "row " << dada.linha;
        // The English text alone decides for both translations, so an entry must give both or
        // neither.
        if (!dada.textos.en.empty()) {
            EXPECT_EQ(linha.en, dada.textos.en) << "row " << dada.linha;
            EXPECT_EQ(linha.jp, dada.textos.jp) << "row " << dada.linha;
        }
    }
    // Last row by position too, so a row dropped or added anywhere shows.
    EXPECT_EQ(tabela[106].pt, dadas.back().textos.pt);
}

TEST(Traduzir, ProcuraExataNaTabela) {
    const std::string_view texto = "Outra operação está em andamento.";
    // For Portuguese the key itself is the result.
    EXPECT_EQ(traduzir_em(Idioma::pt, texto), texto);
    EXPECT_EQ(traduzir_em(Idioma::en, texto), "Another operation is in progress.");
    EXPECT_EQ(traduzir_em(Idioma::jp, texto), "別の処理を実行中です。");
    // Every key finds its own row, not an earlier one.
    for (const LinhaMensagem& linha : tabela_mensagens()) {
        EXPECT_EQ(traduzir_em(Idioma::en, linha.pt), linha.en);
        EXPECT_EQ(traduzir_em(Idioma::jp, linha.pt), linha.jp);
    }
    // No trimming, case folding or prefix match; a filled-in text is not a key.
    for (const std::string_view fora : {
             "Texto que não está na tabela.",
             "Outra operação está em andamento. ",
             " Outra operação está em andamento.",
             "outra operação está em andamento.",
             "Outra operação está em andamento",
             "O site respondeu 500.",
             "Produto inválido",
             "",
         }) {
        // A text without a row comes back unchanged, so a missing translation shows up as
        // Portuguese rather than as an error or a blank.
        EXPECT_EQ(traduzir_em(Idioma::en, fora), fora);
        EXPECT_EQ(traduzir_em(Idioma::jp, fora), fora);
    }
}

TEST(TraduzirPreencher, OrdemDosMarcadoresNaTraducao) {
    const std::string_view modelo = "a versão assinada é de {produto}, não de {esperado}";
    // The Japanese sentence names {esperado} before {produto}, so filling by position would swap
    // the two values. The pairs are matched by name, which is also why the reversed pairs in the
    // last call change nothing.
    EXPECT_EQ(traduzir_preencher_em(Idioma::jp, modelo, {{"produto", "a"}, {"esperado", "b"}}),
              "署名済みバージョンは b ではなく a のものです");
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, modelo, {{"produto", "a"}, {"esperado", "b"}}),
              "the signed version belongs to a, not b");
    EXPECT_EQ(traduzir_preencher_em(Idioma::pt, modelo, {{"esperado", "b"}, {"produto", "a"}}),
              "a versão assinada é de a, não de b");
}

TEST(TraduzirPreencher, ValoresSemTraducao) {
    const std::string_view modelo = "Sem conexão com o site ({e}).";
    const std::error_code erro(ECONNREFUSED, std::system_category());
    // The expected text is built from erro.message() because the wording of a system error depends
    // on the platform.
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, modelo, {{"e", erro}}),
              "No connection to the site (" + erro.message() + ").");
    EXPECT_EQ(traduzir_preencher_em(Idioma::jp, modelo, {{"e", erro}}),
              "サイトに接続できません（" + erro.message() + "）。");
    // A value that happens to be a key of the table is still inserted as it came.
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, modelo, {{"e", "Produto inválido."}}),
              "No connection to the site (Produto inválido.).");
    const std::string texto = "conexão recusada";
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, modelo, {{"e", texto}}),
              "No connection to the site (conexão recusada).");
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, modelo, {{"e", std::string_view("x")}}),
              "No connection to the site (x).");
    // A null C string is filled in as empty text, leaving the parentheses with nothing between
    // them.
    const char* nulo = nullptr;
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, modelo, {{"e", nulo}}),
              "No connection to the site ().");
}

TEST(TraduzirPreencher, Inteiros) {
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, "O site respondeu {status}.", {{"status", 503}}),
              "The site responded with 503.");
    EXPECT_EQ(traduzir_preencher_em(Idioma::jp, "O instalador terminou com o código {codigo}.",
                                    {{"codigo", -1}}),
              "インストーラーがコード -1 で終了しました。");
    // The two extremes need signed and unsigned values to be kept apart: the largest unsigned
    // 64-bit number would print as -1 if it passed through a signed type.
    EXPECT_EQ(traduzir_preencher_em(Idioma::pt, "{a} {b}",
                                    {{"a", std::numeric_limits<std::int64_t>::min()},
                                     {"b", std::numeric_limits<std::uint64_t>::max()}}),
              "-9223372036854775808 18446744073709551615");
}

TEST(TraduzirPreencher, CadaOcorrenciaUmaVez) {
    // Both occurrences of one placeholder are filled.
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, "de {v} para {v}", {{"v", "1.2"}}),
              "de 1.2 para 1.2");
    // A value holding a placeholder is not filled again, whichever pair comes first.
    const std::string_view modelo = "A versão {versao} foi instalada pelo app, mas a cópia para "
                                    "todos os usuários continua: {e}";
    // Replacing pair by pair over the whole text would first insert "{e}" for the version and then
    // overwrite it, giving "Version disco cheio was installed". The next call sets the same trap
    // with the roles of the two names exchanged.
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, modelo, {{"versao", "{e}"}, {"e", "disco cheio"}}),
              "Version {e} was installed by the app, but the copy for all users remains: "
              "disco cheio");
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, modelo, {{"e", "{versao}"}, {"versao", "2.0"}}),
              "Version 2.0 was installed by the app, but the copy for all users remains: {versao}");
    // The value contains its own placeholder, so scanning inserted text again would never finish.
    EXPECT_EQ(traduzir_preencher_em(Idioma::pt, "{e}", {{"e", "{e}{e}"}}), "{e}{e}");
    // With a name given twice, the first pair fills it.
    EXPECT_EQ(traduzir_preencher_em(Idioma::pt, "{e}", {{"e", "1"}, {"e", "2"}}), "1");
}

TEST(TraduzirPreencher, MarcadoresSemParFicamComoEstao) {
    // A missing pair is not an error: the translation is still chosen and the unfilled placeholder
    // stays visible in it.
    EXPECT_EQ(traduzir_preencher_em(Idioma::en,
                                    "a versão assinada é de {produto}, não de {esperado}",
                                    {{"produto", "a"}}),
              "the signed version belongs to a, not {esperado}");
    // Braces that are not a placeholder with a pair stay, and do not hide one that follows.
    EXPECT_EQ(traduzir_preencher_em(Idioma::pt, "{x{e}} {} {e", {{"e", "1"}}), "{x1} {} {e");
    // Doubled braces are not an escape. The inner {e} is filled and the outer pair stays as plain
    // text.
    EXPECT_EQ(traduzir_preencher_em(Idioma::pt, "{{e}}", {{"e", "1"}}), "{1}");
    EXPECT_EQ(traduzir_preencher_em(Idioma::pt, "}{e}{", {{"e", "1"}}), "}1{");
    // Names are lower-case letters with nothing else between the braces, so neither a capital nor
    // a space matches the pair "e".
    EXPECT_EQ(traduzir_preencher_em(Idioma::pt, "{E} {e }", {{"e", "1"}}), "{E} {e }");
}

TEST(TraduzirPreencher, ForaDaTabelaFicaEmPortugues) {
    // Filling does not depend on finding a row: the Portuguese template is used as it stands and
    // its placeholders are still replaced.
    EXPECT_EQ(traduzir_preencher_em(Idioma::en, "ainda não traduzido: {e}", {{"e", "x"}}),
              "ainda não traduzido: x");
    // The look-up uses the template, never the filled text.
    EXPECT_EQ(traduzir_preencher_em(Idioma::jp, "O site respondeu {status}.", {{"status", 404}}),
              "サイトの応答: 404。");
}

} // namespace
} // namespace vantorell
