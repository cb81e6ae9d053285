/*
 * Runs the real window against a scripted page and checks both sides of it: what the page sees
 * through JavaScript and what GTK and the recorded hook calls report. In the tests, a script goes
 * into a Bancada and executar holds the main thread until the window closes, while the script
 * works on its own thread. Scripts therefore wait for the calls the page makes at its start before
 * they look at anything, and end by closing the window. The program's entry point either runs
 * these tests inside a temporary home or, when started with the restart argument, plays the child
 * of the restart test.
 */
#include "apoio/home_temporario.hpp"
#include "bancada.hpp"
#include "reinicio.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <set>
#include <webkit2/webkit2.h>

namespace vantorell::teste {
namespace {

// The third argument turns exceptions off, so text that is not JSON gives a discarded value and a
// recorded failure showing the text, for instance the "ERRO: ..." that js returns when the page
// threw.
nlohmann::json json_de(const std::string& texto) {
    auto valor = nlohmann::json::parse(texto, nullptr, false);
    EXPECT_FALSE(valor.is_discarded()) << texto;
    return valor;
}

// Waits in the page for a condition the page itself can see.
std::string esperar_na_pagina(Bancada& b, const std::string& condicao) {
    // The condition is pasted into the loop as it is, so it must be a JavaScript expression. 600
    // rounds of 50 ms give it about 30 seconds; after that the answer is the text "false" rather
    // than an error, which is why callers compare with "true".
    return b.js("for (let i = 0; i < 600; i++) { if (" + condicao +
                ") return true; await new Promise((r) => setTimeout(r, 50)); } return false;");
}

TEST(Janela, AbreComAPaginaChamaOGanchoEMostraAsRespostas) {
    Bancada bancada;
    // A failed ASSERT returns from this lambda only: the rest of the script is skipped, and the
    // checks after executar still run.
    bancada.roteiro = [](Bancada& b) {
        // These waits say that a call reached the hook, not that the page has used its answer.
        // What the answers change on screen needs a wait in the page itself, as for the version
        // text below.
        ASSERT_TRUE(b.esperar_chamada("idioma"));
        ASSERT_TRUE(b.esperar_chamada("inicio"));
        // The last call of the page's start.
        ASSERT_TRUE(b.esperar_chamada("avisos_pendentes"));
        // The page's start ran on the answers: nobody signed in, the sign-in screen.
        EXPECT_EQ(
            esperar_na_pagina(
                b, "document.getElementById('versao-login').textContent === 'Vantorell App 0.1.5'"),
            "true");
        // Results come back as JSON text: a boolean reads as false, while a string keeps its
        // quotation marks, hence the escaped ones in the next checks.
        EXPECT_EQ(b.js("return document.getElementById('tela-login').hidden;"), "false");
        EXPECT_EQ(b.js("return document.documentElement.lang;"), "\"pt-BR\"");
        EXPECT_EQ(b.js("return location.href;"), "\"vantorell://app/index.html\"");
        // The files are read as UTF-8 and the scripts in order: the page's texts are intact
        // and the texts of idiomas.js translate.
        EXPECT_EQ(b.js("return document.getElementById('login-status').textContent;"),
                  "\"Esperando a autorização…\"");
        EXPECT_EQ(b.js("return TEXTOS.jp['Esperando a autorização…'];"), "\"承認を待っています…\"");
        // The page is presented as on the Mac.
        EXPECT_EQ(b.js("return navigator.platform;"), "\"MacIntel\"");

        // The window as configured: undecorated, 980 x 680, centred on the 1280 x 1024
        // screen, at least 760 x 520, titled, with its icon.
        int largura = 0, altura = 0, x = -1, y = -1, min_l = 0, min_a = 0;
        // The starting values are ones the checks below would refuse, so a pass shows that the
        // function on the main thread really wrote them.
        bool decorada = true;
        std::string titulo;
        bool tem_icone = false;
        // GTK may only be used from the main thread. The call waits for the function to finish, so
        // capturing locals by reference is sound and they can be read right after it.
        ASSERT_TRUE(b.na_principal([&] {
            GtkWindow* j = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(b.visao())));
            gtk_window_get_size(j, &largura, &altura);
            gtk_window_get_position(j, &x, &y);
            decorada = gtk_window_get_decorated(j);
            titulo = gtk_window_get_title(j);
            tem_icone = gtk_window_get_icon(j) != nullptr;
            // Asked for after the size and position were read, so those still describe the window
            // as it opened.
            gtk_window_resize(j, 300, 200);
        }));
        EXPECT_EQ(std::pair(largura, altura), std::pair(980, 680));
        // Centred means half of the space left over on each axis: (1280 - 980) / 2 = 150 across
        // and (1024 - 680) / 2 = 172 down.
        EXPECT_EQ(std::pair(x, y), std::pair((1280 - 980) / 2, (1024 - 680) / 2));
        EXPECT_FALSE(decorada);
        EXPECT_EQ(titulo, "Vantorell");
        EXPECT_TRUE(tem_icone);
        const std::filesystem::path pasta = PASTA_ARTEFATOS;
        std::filesystem::create_directories(pasta);
        EXPECT_TRUE(b.capturar((pasta / "janela.png").string()));

        // Asked to shrink below the minimum, the window stops at the minimum.
        EXPECT_EQ(esperar_na_pagina(b, "window.innerWidth < 980"), "true");
        // The resize takes effect some time after it was asked for. The wait on the page's width
        // above comes first so that this does not read the old 980 x 680.
        ASSERT_TRUE(b.na_principal([&] {
            GtkWindow* j = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(b.visao())));
            gtk_window_get_size(j, &min_l, &min_a);
        }));
        EXPECT_EQ(std::pair(min_l, min_a), std::pair(760, 520));
        // The view fills the whole window, so the page must measure the same minimum as GTK does.
        EXPECT_EQ(b.js("return [window.innerWidth, window.innerHeight];"), "[760,520]");
        b.pedir_fechamento();
    };
    EXPECT_EQ(bancada.executar(), 0);
    // The script asked to close once, and the hook must have been consulted exactly that often.
    EXPECT_EQ(bancada.pedidos_de_fechamento(), 1);
}

TEST(Janela, ChamadasDaPaginaResolvemERejeitam) {
    Bancada bancada;
    bancada.roteiro = [](Bancada& b) {
        ASSERT_TRUE(b.esperar_chamada("avisos_pendentes"));
        // `chamada` is a JavaScript expression that gives a promise; `resultado` is the JSON
        // expected for it, under "ok" when the promise resolves and under "erro" when it rejects.
        struct Caso {
            std::string chamada;
            std::string resultado;
        };
        // The order of the rows matters: the list of recorded names and the index 7 further down
        // both follow it, so a row added or moved here has to be matched there.
        const Caso casos[] = {
            // The hook's value, arguments passed as JSON (text kept as UTF-8).
            {"casca.invocar('teste_eco', {slug: 'ação', n: 3})",
             R"({"ok":{"argumentos":{"n":3,"slug":"ação"}}})"},
            {"casca.invocar('teste_eco')", R"({"ok":{"argumentos":{}}})"},
            // Raw bytes instead of JSON reach the hook without arguments.
            {"casca.invocar('teste_eco', new Uint8Array([1, 2]))", R"({"ok":{"argumentos":null}})"},
            // A command's error object, as given.
            {"casca.invocar('teste_falha')",
             R"({"erro":{"codigo":"ocupado","mensagem":"Outra operação está em andamento."}})"},
            // Refused by the shell with a plain text that names the command.
            {"casca.invocar('comando_inexistente')",
             R"({"erro":"comando `comando_inexistente` não encontrado"})"},
            {"casca.invocar('Idioma')", R"({"erro":"comando `Idioma` não encontrado"})"},
            // A command that drops its answer still gets exactly one: a plain-text refusal.
            {"casca.invocar('teste_sem_resposta')",
             R"({"erro":"comando `teste_sem_resposta` terminou sem resposta"})"},
            // The shell's own commands: in the grant they run, outside it they are refused.
            {"casca.janelaAtual().iniciarArrasto()", R"({"ok":null})"},
            {"casca.janelaAtual().alternarMaximizar()", R"({"ok":null})"},
            {"casca.abrirEndereco('https://site.example/pt/conta')", R"({"ok":null})"},
            {"casca.abrirEndereco('https://site.example/login/confirmar?codigo=X1')",
             R"({"ok":null})"},
            {"casca.abrirEndereco('https://site.evil.example/')",
             R"({"erro":"endereço fora do escopo permitido: https://site.evil.example/"})"},
            {"casca.abrirEndereco('https://site.example@evil.example/')",
             R"({"erro":"endereço fora do escopo permitido: https://site.example@evil.example/"})"},
        };
        for (const Caso& caso : casos) {
            // Both outcomes are turned into a plain object, so a rejection is a result to compare
            // and not an error of the evaluation. JSON drops members that are undefined, so that
            // value is replaced by a word, which keeps it apart from null.
            const std::string r = b.js(
                "return await " + caso.chamada +
                ".then((v) => ({ok: v === undefined ? 'undefined' : v}), (e) => ({erro: e}));");
            // Parsed values are compared, not texts, so the order of the keys in an answer makes
            // no difference.
            EXPECT_EQ(json_de(r), json_de(caso.resultado)) << caso.chamada;
        }
        // Each call reached the hook once; the shell's own commands never did.
        std::vector<std::string> nomes;
        for (const auto& c : b.chamadas()) {
            nomes.push_back(c.comando);
        }
        // The first five names come from the page's own start, the others from the table in its
        // order. Unknown names are among them: the hook sees such a call before the page gets its
        // refusal.
        EXPECT_EQ(nomes, (std::vector<std::string>{"idioma", "inicio", "app_procurar_atualizacao",
                                                   "estado_fila", "avisos_pendentes", "teste_eco",
                                                   "teste_eco", "teste_eco", "teste_falha",
                                                   "comando_inexistente", "Idioma",
                                                   "teste_sem_resposta"}));
        // Index 7 is the call with raw bytes: the page's start takes 0 to 4, and the two earlier
        // echoes take 5 and 6.
        EXPECT_FALSE(b.chamadas()[7].argumentos.has_value());
        // Only the addresses in the scope reached the browser, as parsed.
        EXPECT_EQ(b.abertos(),
                  (std::vector<std::string>{"https://site.example/pt/conta",
                                            "https://site.example/login/confirmar?codigo=X1"}));
        b.pedir_fechamento();
    };
    EXPECT_EQ(bancada.executar(), 0);
}

TEST(Janela, EventosChegamAntesDaRespostaDeQuemOsEmitiu) {
    Bancada bancada;
    bancada.roteiro = [](Bancada& b) {
        ASSERT_TRUE(b.esperar_chamada("avisos_pendentes"));
        // Each answer is awaited before the next call, so the list shows for each round whether
        // the event or the answer came first. The second listener throws on event 0, which must
        // neither stop the first listener nor hold back the later events.
        const std::string r = b.js(R"(
            const vistos = [];
            casca.ouvir('teste', (e) => vistos.push('evento ' + e.payload.n));
            casca.ouvir('teste', (e) => { if (e.payload.n === 0) throw new Error('ouvinte'); });
            for (let n = 0; n < 40; n++) {
              vistos.push('resposta ' + await casca.invocar('teste_evento_e_resposta', {n}));
            }
            return vistos;)");
        // The expected list alternates strictly: "evento 0", "resposta 0", "evento 1" and so on,
        // 80 entries for the 40 rounds. One answer overtaking its event swaps two neighbours and
        // fails the comparison.
        nlohmann::json esperado = nlohmann::json::array();
        for (int n = 0; n < 40; ++n) {
            esperado.push_back("evento " + std::to_string(n));
            esperado.push_back("resposta " + std::to_string(n));
        }
        EXPECT_EQ(json_de(r), esperado);

        // The page's own listener shows an event's payload as text, never as markup.
        b.casca()->emitir("fila",
                          {{"fila", {"<b>x</b>"}}, {"hostsAbertos", nlohmann::json::array()}});
        // The event was emitted from the script's thread and reaches the page later, so its text
        // is polled for instead of read once.
        EXPECT_EQ(
            esperar_na_pagina(
                b, "document.getElementById('faixa-fila-titulo').textContent.includes('<b>x</b>')"),
            "true");
        EXPECT_EQ(b.js("return document.getElementById('faixa-fila').hidden;"), "false");
        // Had the payload been inserted as markup, the strip would now hold a b element.
        EXPECT_EQ(b.js("return document.querySelectorAll('#faixa-fila b').length;"), "0");
        b.pedir_fechamento();
    };
    EXPECT_EQ(bancada.executar(), 0);
}

TEST(Janela, ChamadaDeForaDaPaginaERecusada) {
    Bancada bancada;
    bancada.roteiro = [](Bancada& b) {
        ASSERT_TRUE(b.esperar_chamada("avisos_pendentes"));
        // The number of calls so far is the baseline: refused messages must leave it unchanged,
        // which shows that they never got as far as the hook.
        const std::size_t antes = b.chamadas().size();
        // Straight to the channel, without the shell's token: what a frame of another
        // origin could do.
        const std::string sem_ficha = b.js(R"(
            const canal = window.webkit.messageHandlers.casca;
            const r = [];
            for (const m of [JSON.stringify({tipo: 'comando', nome: 'idioma', argumentos: {}}),
                             JSON.stringify({ficha: 'x', tipo: 'comando', nome: 'idioma'}),
                             {tipo: 'comando', nome: 'idioma'}, 'lixo']) {
              r.push(await canal.postMessage(m).then((v) => JSON.parse(v)));
            }
            return r;)");
        // The messages cover a missing token, a wrong one, an object in place of JSON text and
        // text that is not JSON. The same refusal answers them, so a caller cannot tell which
        // check stopped it. It arrives as a resolved value, not as a rejection.
        const auto recusa = json_de(R"({"erro":"chamada recusada: fora da página do aplicativo"})");
        EXPECT_EQ(json_de(sem_ficha), nlohmann::json::array({recusa, recusa, recusa, recusa}));
        EXPECT_EQ(b.chamadas().size(), antes);

        // A document of another origin in the web view (its navigation guard set aside):
        // no bridge in it, and its calls are refused.
        b.navegacao_livre = true;
        // The last argument is the base address, which gives the supplied HTML its address and
        // origin; the document itself is not fetched from there.
        ASSERT_TRUE(b.na_principal([&] {
            auto* visao = WEBKIT_WEB_VIEW(b.visao());
            webkit_web_view_load_html(visao, "<p>fora</p>", "http://127.0.0.1:9/");
        }));
        // The old document goes away with its scripts, so the wait is on the native side.
        bool carregada = false;
        // Up to 1200 looks with 50 ms between them, so at least a minute before giving up. Each
        // look runs on the main thread, where the view may be asked.
        for (int i = 0; i < 1200 && !carregada; ++i) {
            ASSERT_TRUE(b.na_principal([&] {
                auto* visao = WEBKIT_WEB_VIEW(b.visao());
                const char* uri = webkit_web_view_get_uri(visao);
                // The address can be null, and a string_view must not be built from a null
                // pointer, so that test has to stay in front of the comparison. Checking the
                // address as well as the loading state keeps the old page from being taken for the
                // new one.
                carregada = !webkit_web_view_is_loading(visao) && uri != nullptr &&
                            std::string_view(uri) == "http://127.0.0.1:9/";
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(carregada);
        // Evaluation starts from the native side and does not need the page's bridge, so it still
        // works here, where window.casca is absent.
        EXPECT_EQ(b.js("return location.href;"), "\"http://127.0.0.1:9/\"");
        EXPECT_EQ(b.js("return typeof window.casca;"), "\"undefined\"");
        const std::string de_fora = b.js(R"(
            return await window.webkit.messageHandlers.casca.postMessage(
                JSON.stringify({ficha: '', tipo: 'comando', nome: 'idioma', argumentos: {}}))
              .then((v) => JSON.parse(v));)");
        // The message channel exists in this document too. What keeps the call out is the shell's
        // check, which gives the same refusal as before.
        EXPECT_EQ(json_de(de_fora), recusa);
        EXPECT_EQ(b.chamadas().size(), antes);
        b.pedir_fechamento();
    };
    EXPECT_EQ(bancada.executar(), 0);
}

TEST(Janela, NavegacaoParaForaENovasJanelasSaoRecusadas) {
    Bancada bancada;
    bancada.roteiro = [](Bancada& b) {
        ASSERT_TRUE(b.esperar_chamada("avisos_pendentes"));
        // The script only starts the navigation and returns a value at once; the refusal is
        // reported separately, so it is waited for next.
        b.js("location.href = 'https://site.example/'; return true;");
        ASSERT_TRUE(b.esperar_recusa());
        EXPECT_EQ(b.recusadas().front(), "https://site.example/");
        EXPECT_EQ(b.js("return window.open('https://site.example/pt/conta') === null;"), "true");
        EXPECT_EQ(b.js("return location.href;"), "\"vantorell://app/index.html\"");
        // The page is still the same document and still served.
        EXPECT_EQ(b.js("return await casca.invocar('idioma');"), "\"pt\"");
        // Nothing opened in the browser without a click.
        EXPECT_TRUE(b.abertos().empty());
        b.pedir_fechamento();
    };
    EXPECT_EQ(bancada.executar(), 0);
}

TEST(Janela, PoliticaDeConteudoValeNaPagina) {
    Bancada bancada;
    bancada.roteiro = [](Bancada& b) {
        ASSERT_TRUE(b.esperar_chamada("avisos_pendentes"));
        // Violation events arrive later than their cause, so esperarViolacao polls for up to 400 x
        // 25 ms, about 10 seconds. The suffix is cut off because an engine may report
        // "script-src-elem" where "script-src" is expected. The inline script has to be tested
        // first: later script violations would land under the same name and satisfy its wait.
        const std::string r = b.js(R"(
            const violacoes = [];
            document.addEventListener('securitypolicyviolation',
                (e) => violacoes.push(e.effectiveDirective.replace(/-(elem|attr)$/, '')));
            const esperarViolacao = async (diretiva) => {
              for (let i = 0; i < 400 && !violacoes.includes(diretiva); i++) {
                await new Promise((r) => setTimeout(r, 25));
              }
              return violacoes.includes(diretiva);
            };
            const r = {};

            const inline = document.createElement('script');
            inline.textContent = 'window.rodouInline = true;';
            document.body.appendChild(inline);
            r.inlineBloqueado = await esperarViolacao('script-src') && !window.rodouInline;
            let avaliou = false;
            try { eval('avaliou = true'); } catch (e) { /* refused */ }
            r.evalBloqueado = !avaliou;

            const externo = document.createElement('script');
            externo.src = 'http://127.0.0.1:9/x.js';
            r.scriptDeForaBloqueado = await new Promise((ok) => {
              externo.onerror = () => ok(true);
              externo.onload = () => ok(false);
              document.body.appendChild(externo);
            });

            const img = new Image();
            r.imagemDataCarrega = await new Promise((ok) => {
              img.onload = () => ok(true);
              img.onerror = () => ok(false);
              img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
            });

            const form = document.createElement('form');
            form.method = 'post';
            form.action = 'vantorell://app/index.html';
            document.body.appendChild(form);
            form.submit();
            r.formularioBloqueado = await esperarViolacao('form-action');

            r.conexaoDeForaBloqueada = await fetch('http://127.0.0.1:9/').then(() => false, () => true);
            const propria = await fetch('/index.html');
            r.cabecalho = propria.headers.get('content-security-policy');
            r.tipo = propria.headers.get('content-type');
            r.inexistente = (await fetch('/nada.js')).status;
            r.mesmaPagina = location.href;
            return r;)");
        // The defaults passed to value() below are all wrong answers, so a key missing from the
        // result fails its check instead of passing unnoticed.
        const auto v = json_de(r);
        EXPECT_EQ(v.value("inlineBloqueado", false), true) << r;
        EXPECT_EQ(v.value("evalBloqueado", false), true) << r;
        EXPECT_EQ(v.value("scriptDeForaBloqueado", false), true) << r;
        EXPECT_EQ(v.value("imagemDataCarrega", false), true) << r;
        EXPECT_EQ(v.value("formularioBloqueado", false), true) << r;
        EXPECT_EQ(v.value("conexaoDeForaBloqueada", false), true) << r;
        // The page is served with the policy of the context the window was started with, character
        // for character.
        EXPECT_EQ(v.value("cabecalho", ""), b.contexto().politica_de_conteudo) << r;
        EXPECT_EQ(v.value("tipo", ""), "text/html; charset=utf-8") << r;
        EXPECT_EQ(v.value("inexistente", 0), 404) << r;
        // A form submission that went through would have navigated; the unchanged address confirms
        // that it did not.
        EXPECT_EQ(v.value("mesmaPagina", ""), "vantorell://app/index.html") << r;
        b.pedir_fechamento();
    };
    EXPECT_EQ(bancada.executar(), 0);
}

TEST(Janela, FecharPelaFaixaComOGanchoPermitindoTerminaComZero) {
    Bancada bancada;
    bancada.roteiro = [](Bancada& b) {
        // No close request comes from the script here. Only the button can end the window, so the
        // click must travel through the shell to the close hook by itself.
        ASSERT_TRUE(b.esperar_chamada("avisos_pendentes"));
        // The strip's close button, clicked in the page.
        b.js("document.getElementById('jan-fechar').click(); return true;");
    };
    EXPECT_EQ(bancada.executar(), 0);
    EXPECT_EQ(bancada.pedidos_de_fechamento(), 1);
}

TEST(Janela, FecharComOGanchoRecusandoMantemAJanela) {
    Bancada bancada;
    // Set before executar, so that the first close request already meets a refusal.
    bancada.fechar_permitido = false;
    bancada.roteiro = [](Bancada& b) {
        ASSERT_TRUE(b.esperar_chamada("avisos_pendentes"));
        // The page's call resolves with null although the hook says no: a refused close is not an
        // error for the page.
        EXPECT_EQ(b.js("return await casca.janelaAtual().fechar();"), "null");
        b.pedir_fechamento();
        b.js("document.getElementById('jan-min').click(); return true;");
        // Still there, and still answering.
        EXPECT_EQ(b.js("return await casca.invocar('idioma');"), "\"pt\"");
        bool visivel = false;
        ASSERT_TRUE(b.na_principal([&] {
            visivel = gtk_widget_get_visible(gtk_widget_get_toplevel(GTK_WIDGET(b.visao())));
        }));
        EXPECT_TRUE(visivel);
        // One request came from the page's fechar() and one from pedir_fechamento; the hook was
        // asked both times.
        EXPECT_EQ(b.pedidos_de_fechamento(), 2);
        // Must come before the last request, or the hook would refuse that one too and the window
        // would stay open.
        b.fechar_permitido = true;
        b.pedir_fechamento();
    };
    EXPECT_EQ(bancada.executar(), 0);
    EXPECT_EQ(bancada.pedidos_de_fechamento(), 3);
}

// Every folder and file under `pasta`, relative, for a before-and-after comparison.
std::set<std::string> tudo_sob(const std::filesystem::path& pasta) {
    std::set<std::string> nomes;
    // With an error code the walk does not throw: a folder that is missing or cannot be read ends
    // the loop, and the names gathered up to then are returned, possibly none.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(pasta, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Computed from the path text alone, without following links, so a link is listed under
        // its own name.
        nomes.insert(it->path().lexically_relative(pasta).string());
    }
    return nomes;
}

TEST(Janela, NadaDaVisaoFicaNoDisco) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // Taken before the window exists, so that files left by earlier tests in the same home are not
    // blamed on this one.
    const std::set<std::string> antes = tudo_sob(home);
    Bancada bancada;
    bool efemera = false;
    bancada.roteiro = [&](Bancada& b) {
        ASSERT_TRUE(b.esperar_chamada("inicio"));
        // Written on the main thread during the run and checked only after executar has returned.
        ASSERT_TRUE(b.na_principal([&] { efemera = webkit_web_view_is_ephemeral(b.visao()); }));
        // Storage the page could use: none of it may outlive the window.
        EXPECT_EQ(b.js("localStorage.setItem('k', 'v'); sessionStorage.setItem('k', 'v');"
                       "document.cookie = 'c=1'; return localStorage.getItem('k');"),
                  "\"v\"");
        b.pedir_fechamento();
    };
    EXPECT_EQ(bancada.executar(), 0);
    EXPECT_TRUE(efemera);
    // Shader caches of the software renderer are not the view's; anything else is.
    std::set<std::string> novos;
    // Listed again once the window is gone, so that anything written while closing is seen too. A
    // file under .cache/mesa_shader_cache is skipped, and so is .cache itself, which may exist
    // only to hold it; any other new name below .cache is still reported.
    for (const std::string& nome : tudo_sob(home)) {
        if (!antes.contains(nome) && !nome.starts_with(".cache/mesa_shader_cache") &&
            nome != ".cache") {
            novos.insert(nome);
        }
    }
    // Comparing with an empty set, instead of asking whether it is empty, makes a failure print
    // the names of the files.
    EXPECT_EQ(novos, std::set<std::string>{});
}

// Gives the whole run one temporary home. GoogleTest calls SetUp before the first test and
// TearDown after the last, so the tests share this home and can find each other's files in it.
class HomeDoTeste : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<HomeTemporario>();
        // These variables take precedence over the default folders below HOME. Left set, they
        // would send data and caches to the real user's folders, outside the temporary home.
        for (const char* v :
             {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            unsetenv(v);
        }
    }
    void TearDown() override { home_.reset(); }

private:
    // Empty except between SetUp and TearDown; the home is made in SetUp, not when the environment
    // object is constructed.
    std::unique_ptr<HomeTemporario> home_;
};

} // namespace
} // namespace vantorell::teste

int main(int argc, char** argv) {
    // Decided before GoogleTest is initialised, because that removes the arguments it recognises
    // from argv and the child has to record its own unchanged. At least three arguments are
    // required since argv[2], the folder, is read next.
    if (argc >= 3 && std::string_view(argv[1]) == "--reinicio") {
        return vantorell::teste::vida_de_reinicio(argv[2], argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new vantorell::teste::HomeDoTeste);
    // GoogleTest takes ownership of the environment registered above and deletes it, so it must
    // not be freed here.
    return RUN_ALL_TESTS();
}
