// The page's translation of its document, its icons and logos, in a real browser engine: each
// case is a small page that loads the ui scripts, runs, and leaves its findings in the DOM,
// which headless Chromium prints.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { PASTA_UI, lerUi } from './apoio/scripts_ui.mjs';

const CHROMIUM = process.env.CHROMIUM || 'chromium';
const temChromium = !spawnSync(CHROMIUM, ['--version'], { stdio: 'ignore' }).error;
const pasta = mkdtempSync(join(tmpdir(), 'pagina-'));
after(() => rmSync(pasta, { recursive: true, force: true }));

// Runs in the page: does the case and writes what it found.
function noNavegador(caso) {
  const achados = {};
  try {
    if (caso.idioma !== undefined) {
      definirIdioma(caso.idioma);
      const q = (s) => document.querySelector(s);
      achados.lang = document.documentElement.lang;
      achados.idiomaAtual = idiomaAtual;
      achados.dicas = [...document.querySelectorAll('.ctl')].map((b) => [
        b.getAttribute('title'),
        b.getAttribute('aria-label'),
      ]);
      achados.rico = q('[data-rico]').innerHTML;
      achados.negritos = [...document.querySelectorAll('[data-rico] b')].map((b) => b.textContent);
      achados.titulo = q('h1').firstChild.nodeValue;
      achados.misto = [...q('#misto').childNodes].map((n) => n.nodeValue ?? n.outerHTML);
      achados.desconhecido = q('#desconhecido').textContent;
      achados.marca = q('.marca-grande').textContent;
      achados.roteiro = q('#roteiro').textContent;
      achados.abas = q('#abas').getAttribute('aria-label');
      achados.so_dica = q('#so-dica').getAttribute('title');
      achados.espacos = q('#espacos').firstChild.nodeValue;
    }
    if (caso.icones) {
      const ver = (svg) =>
        svg && {
          ns: svg.namespaceURI,
          tag: svg.tagName,
          atributos: Object.fromEntries([...svg.attributes].map((a) => [a.name, a.value])),
          filhos: [...svg.children].map((f) => ({
            ns: f.namespaceURI,
            tag: f.tagName,
            atributos: Object.fromEntries([...f.attributes].map((a) => [a.name, a.value])),
          })),
          caixa: (() => {
            document.body.appendChild(svg);
            const r = svg.getBoundingClientRect();
            svg.remove();
            return [r.width, r.height];
          })(),
        };
      achados.icones = caso.icones.map((item) => ver(iconeDe(item)));
      achados.logos = caso.logos.map((host) => ver(logoHost(host)));
      achados.proprios = Object.keys(ICONES).map((slug) => ver(iconeDe({ slug })));
    }
    if (caso.glifos) {
      // A character without a glyph in any installed font is drawn as the font's missing-glyph
      // box (or as nothing); a character that is never assigned shows what that looks like.
      const tela = document.createElement('canvas');
      tela.width = 40;
      tela.height = 40;
      const ctx = tela.getContext('2d', { willReadFrequently: true });
      const fonte = getComputedStyle(document.body).fontFamily;
      const desenho = (c) => {
        ctx.clearRect(0, 0, 40, 40);
        ctx.font = `28px ${fonte}`;
        ctx.fillStyle = '#000';
        ctx.fillText(c, 4, 30);
        return Array.from(ctx.getImageData(0, 0, 40, 40).data, (v, i) => (i % 4 === 3 ? v : 0)).join();
      };
      const vazio = desenho('');
      const faltas = ['\u0378', '\u{10FFFD}', '\uFDD0'].map(desenho);
      const falta = (c) => desenho(c) === vazio || faltas.includes(desenho(c));
      achados.detectaFalta = falta('\u0378') && !falta('A');
      const caracteres = new Set();
      for (const texto of Object.values(TEXTOS.jp)) {
        for (const c of texto.replace(/\{[A-Za-z0-9_]+\}/g, '')) {
          if (c.codePointAt(0) > 0x7f && c.trim() !== '') {
            caracteres.add(c);
          }
        }
      }
      achados.caracteres = caracteres.size;
      achados.semGlifo = [...caracteres].filter(falta);
    }
    if (caso.documento !== undefined) {
      // Every text, hint and label of the page's document has a row (the brand line excepted).
      const doc = new DOMParser().parseFromString(caso.documento, 'text/html');
      const textos = [];
      for (const el of doc.body.querySelectorAll('[data-rico]')) {
        textos.push(el.innerHTML.trim());
      }
      const andador = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
      for (let n = andador.nextNode(); n; n = andador.nextNode()) {
        if (!n.parentElement.closest('script, [data-rico]') && n.nodeValue.trim() !== '') {
          textos.push(n.nodeValue.trim());
        }
      }
      for (const el of doc.body.querySelectorAll('[title], [aria-label]')) {
        for (const a of ['title', 'aria-label']) {
          if (el.hasAttribute(a)) {
            textos.push(el.getAttribute(a));
          }
        }
      }
      achados.textos = textos;
      achados.semLinha = textos.filter((t) => t !== 'VANTORELL' && !Object.hasOwn(TEXTOS.en, t));
    }
  } catch (erro) {
    achados.erro = String(erro && erro.stack ? erro.stack : erro);
  }
  document.getElementById('resultado').textContent = encodeURIComponent(JSON.stringify(achados));
}

// A small document shaped like the page's own: strip buttons, a rich sentence, mixed text.
const CORPO = `
<div class="barra-janela" data-casca-arrastar>
  <button class="ctl" id="a" title="Minimizar" aria-label="Minimizar"><svg viewBox="0 0 10 10"><path d="M0 5h10"/></svg></button>
  <button class="ctl" id="b" title="Maximizar" aria-label="Maximizar"></button>
  <button class="ctl fechar" id="c" title="Fechar" aria-label="Fechar"></button>
</div>
<div class="marca-grande">VANTORELL</div>
<h1>Entrar na conta</h1>
<p data-rico>
  Confira se o código no site é este e clique em <b>Autorizar este computador</b>.
</p>
<p id="misto">Cancelar<b>Sair</b>  Tudo  </p>
<p id="desconhecido">Texto sem linha</p>
<p id="espacos">
    Fechar
</p>
<script type="text/plain" id="roteiro">Fechar</script>
<div id="abas" role="tablist" aria-label="Mostrar"></div>
<span id="so-dica" title="Diagnóstico"></span>
<pre id="resultado"></pre>`;

function executar(caso, corpo = CORPO) {
  const url = (nome) => pathToFileURL(PASTA_UI + nome).href;
  const dados = JSON.stringify(caso).replace(/</g, '\\u003c');
  const html = `<!DOCTYPE html><html lang="pt-BR"><head><meta charset="utf-8"></head><body>${corpo}
<script src="${url('idiomas.js')}"></script>
<script src="${url('icones.js')}"></script>
<script>(${noNavegador})(${dados});</script>
</body></html>`;
  const arquivo = join(pasta, `caso-${Math.random().toString(36).slice(2)}.html`);
  writeFileSync(arquivo, html);
  const r = spawnSync(
    CHROMIUM,
    [
      '--headless',
      // The test run is root in CI, where Chromium's sandbox cannot start.
      '--no-sandbox',
      '--disable-gpu',
      `--user-data-dir=${join(pasta, 'perfil')}`,
      '--dump-dom',
      pathToFileURL(arquivo).href,
    ],
    { encoding: 'utf8', timeout: 60000 },
  );
  const m = /<pre id="resultado">([^<]*)<\/pre>/.exec(r.stdout ?? '');
  assert.ok(m && m[1], `no result from the page: ${r.error ?? ''} ${(r.stderr ?? '').slice(-2000)}`);
  const achados = JSON.parse(decodeURIComponent(m[1]));
  assert.equal(achados.erro, undefined);
  return achados;
}

const opcoes = { skip: temChromium ? false : `no ${CHROMIUM} on this machine` };

test('English translates texts, hints and labels and keeps the bold part', opcoes, () => {
  const a = executar({ idioma: 'en' });
  assert.equal(a.lang, 'en');
  assert.equal(a.idiomaAtual, 'en');
  assert.deepEqual(a.dicas, [
    ['Minimize', 'Minimize'],
    ['Maximize', 'Maximize'],
    ['Close', 'Close'],
  ]);
  assert.equal(
    a.rico,
    'Check that the code on the site matches this one and click <b>Authorize this computer</b>.',
  );
  assert.deepEqual(a.negritos, ['Authorize this computer']);
  assert.equal(a.titulo, 'Sign in');
  // Each text node on its own, trimmed; the element between them stays an element.
  assert.deepEqual(a.misto, ['Cancel', '<b>Sign out</b>', 'All']);
  assert.equal(a.espacos, 'Close');
  assert.equal(a.desconhecido, 'Texto sem linha');
  assert.equal(a.marca, 'VANTORELL');
  assert.equal(a.roteiro, 'Fechar');
  assert.equal(a.abas, 'Show');
  assert.equal(a.so_dica, 'Diagnostics');
});

test('Japanese translates the document and tags it "ja"', opcoes, () => {
  const a = executar({ idioma: 'jp' });
  assert.equal(a.lang, 'ja');
  assert.deepEqual(a.dicas[2], ['閉じる', '閉じる']);
  assert.deepEqual(a.negritos, ['このコンピューターを承認']);
  assert.equal(a.titulo, 'ログイン');
  assert.equal(a.roteiro, 'Fechar');
});

test('Portuguese and unknown codes leave the document as written', opcoes, () => {
  for (const idioma of ['pt', '', 'xx', 'ja', null]) {
    const a = executar({ idioma });
    assert.equal(a.lang, 'pt-BR', String(idioma));
    assert.equal(a.idiomaAtual, 'pt', String(idioma));
    assert.equal(a.titulo, 'Entrar na conta');
    // Not walked at all: the white space around the text is still there.
    assert.equal(a.espacos, '\n    Fechar\n', String(idioma));
    assert.deepEqual(a.dicas[0], ['Minimizar', 'Minimizar']);
  }
});

test('icons: own drawing, kind drawings, hostile slugs; all SVG, 24 x 24 and hidden', opcoes, () => {
  const a = executar({
    icones: [
      { slug: 'trimline' },
      { slug: 'ostrel-free' },
      { slug: 'sem-desenho' },
      { slug: 'brilho', efeito: true },
      { slug: 'quarvelo', efeito: true, transicao: true },
      { slug: 'constructor' },
      { slug: '__proto__', efeito: true },
      { slug: '<img src=x onerror=alert(1)>' },
      { slug: 42 },
      {},
      null,
    ],
    logos: [],
  });
  const [trimline, ostrelFree, semDesenho, efeito, transicao, construtor, proto, hostil, numero, vazio, nulo] =
    a.icones;
  const d = (svg) => svg.filhos.map((f) => f.atributos.d ?? f.tagName);
  const SVG = 'http://www.w3.org/2000/svg';
  for (const svg of [...a.icones, ...a.proprios]) {
    assert.equal(svg.ns, SVG);
    assert.deepEqual(svg.atributos, {
      viewBox: '0 0 24 24',
      width: '24',
      height: '24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': '2.2',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      'aria-hidden': 'true',
    });
    assert.deepEqual(svg.caixa, [24, 24]);
    for (const f of svg.filhos) {
      assert.equal(f.ns, SVG);
      assert.ok(['path', 'circle', 'rect'].includes(f.tag), f.tag);
    }
  }
  const puzzle = d(semDesenho);
  assert.equal(puzzle.length, 1);
  assert.notDeepEqual(d(trimline), puzzle);
  assert.deepEqual(d(ostrelFree), d(executar({ icones: [{ slug: 'ostrel' }], logos: [] }).icones[0]));
  assert.deepEqual(d(efeito), [
    'M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z',
    'M19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z',
  ]);
  assert.deepEqual(
    transicao.filhos.map((f) => f.atributos),
    [
      { x: '2', y: '5', width: '13', height: '10', rx: '1.5' },
      { x: '9', y: '9', width: '13', height: '10', rx: '1.5' },
    ],
  );
  for (const svg of [construtor, hostil, numero, vazio, nulo]) {
    assert.deepEqual(d(svg), puzzle);
  }
  assert.deepEqual(d(proto), d(efeito));
});

test('host logos: the two hosts get the square and their letters; others get none', opcoes, () => {
  const a = executar({
    icones: [],
    logos: ['premiere', 'aftereffects', 'photoshop', 'constructor', '__proto__', '', 'Premiere'],
  });
  const [premiere, aftereffects, ...outros] = a.logos;
  assert.deepEqual(outros, [null, null, null, null, null]);
  for (const logo of [premiere, aftereffects]) {
    assert.equal(logo.ns, 'http://www.w3.org/2000/svg');
    assert.equal(logo.atributos.viewBox, '0 0 240 234');
    assert.equal(logo.atributos['aria-hidden'], 'true');
    const [quadrado, ...letras] = logo.filhos;
    assert.equal(quadrado.atributos.fill, '#00005B');
    assert.match(quadrado.atributos.d, /^M42\.5,0h155/);
    assert.ok(letras.length >= 1);
    for (const letra of letras) {
      assert.equal(letra.tag, 'path');
      assert.equal(letra.atributos.fill, '#9999FF');
    }
  }
  assert.notDeepEqual(
    premiere.filhos.map((f) => f.atributos.d),
    aftereffects.filhos.map((f) => f.atributos.d),
  );
});

test('every Japanese character of the texts has a glyph (the CJK fonts are installed)', opcoes, () => {
  const estilo = `<link rel="stylesheet" href="${pathToFileURL(PASTA_UI + 'styles.css').href}">`;
  const a = executar({ idioma: 'jp', glifos: true }, estilo + CORPO);
  assert.equal(a.detectaFalta, true);
  assert.ok(a.caracteres > 50, String(a.caracteres));
  assert.deepEqual(a.semGlifo, []);
});

// The provisional page carries no translated texts; the check starts with the real one.
const documento = lerUi('index.html');
const provisoria = documento.includes('Provisional page');
test(
  "every text, hint and label of the page's document has a row",
  { skip: opcoes.skip || (provisoria && 'the page is still the provisional one') },
  () => {
    const a = executar({ documento });
    assert.ok(a.textos.length > 0);
    assert.deepEqual(a.semLinha, []);
  },
);
