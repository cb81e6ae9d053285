// The text tables and the translation function, and the icon data, outside a browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { carregar, lerUi } from './apoio/scripts_ui.mjs';

const textos = () => JSON.parse(carregar('idiomas.js').valor('JSON.stringify(TEXTOS)'));

const marcas = (texto) => ({
  campos: (texto.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort(),
  tags: texto.match(/<\/?[a-z]+>/g) ?? [],
});

test('both languages translate the same Portuguese texts in the same order', () => {
  const { en, jp } = textos();
  assert.deepEqual(Object.keys(jp), Object.keys(en));
  assert.ok(Object.keys(en).length > 0);
});

test('every translation is a text with the placeholders and markup of its key', () => {
  const tabela = textos();
  for (const idioma of ['en', 'jp']) {
    for (const [pt, traducao] of Object.entries(tabela[idioma])) {
      assert.equal(typeof traducao, 'string', `${idioma}: ${pt}`);
      assert.notEqual(traducao.trim(), '', `${idioma}: ${pt}`);
      assert.deepEqual(marcas(traducao), marcas(pt), `${idioma}: ${pt} -> ${traducao}`);
    }
  }
});

test('keys are whole texts: no key is blank or differs from another only by outer spaces', () => {
  const chaves = Object.keys(textos().en);
  const aparadas = new Set();
  for (const chave of chaves) {
    // " e " is the one key whose blanks belong to it (it joins names).
    const aparada = chave === ' e ' ? chave : chave.trim();
    assert.equal(aparada, chave, JSON.stringify(chave));
    assert.ok(!aparadas.has(aparada), JSON.stringify(chave));
    aparadas.add(aparada);
  }
});

test('the fixed translations read as required', () => {
  const { en, jp } = textos();
  const fixas = [
    ['Ok', 'OK', 'OK'],
    [' e ', ' and ', ' と '],
    [
      'Confira se o código no site é este e clique em <b>Autorizar este computador</b>.',
      'Check that the code on the site matches this one and click <b>Authorize this computer</b>.',
      'サイトのコードがこれと同じか確認し、<b>このコンピューターを承認</b>をクリックしてください。',
    ],
    ['Roda no {nome}', 'Runs in {nome}', '{nome} で動作'],
    ['Só {sistema}', '{sistema} only', '{sistema} のみ'],
    ['{n} atualização esperando', '{n} update waiting', '更新待ち {n} 件'],
    ['{n} atualizações esperando', '{n} updates waiting', '更新待ち {n} 件'],
    ['{partes} · {n} no computador', '{partes} · {n} on this computer', '{partes} · このコンピューターに {n} 件'],
    ['Instalar todos ({n})', 'Install all ({n})', 'すべてインストール（{n}）'],
    ['Baixando… {r} de {t} MB', 'Downloading… {r} of {t} MB', 'ダウンロード中… {r} / {t} MB'],
    ['Vantorell App {v} disponível', 'Vantorell App {v} available', 'Vantorell App {v} を利用できます'],
    ['Entrar na conta', 'Sign in', 'ログイン'],
    ['Voltar versão', 'Roll back', '元に戻す'],
    ['Migrar para o app', 'Move to the app', 'アプリに移行'],
    ['Minimizar', 'Minimize', '最小化'],
    ['Maximizar', 'Maximize', '最大化'],
    ['Fechar', 'Close', '閉じる'],
    ['Versão {v}', 'Version {v}', 'バージョン {v}'],
  ];
  for (const [pt, ingles, japones] of fixas) {
    assert.equal(en[pt], ingles, pt);
    assert.equal(jp[pt], japones, pt);
  }
});

test('T fills placeholders with plain text and leaves the unknown ones as written', () => {
  const { valor } = carregar('idiomas.js');
  const casos = [
    // [language, expression, expected]
    ['en', `T('Versão {v}', { v: '1.2' })`, 'Version 1.2'],
    ['en', `T('Versão {v}')`, 'Version {v}'],
    ['en', `T('Versão {v}', {})`, 'Version {v}'],
    ['en', `T('Versão {v}', { w: 1 })`, 'Version {v}'],
    ['jp', `T('Roda no {nome}', { nome: 'After Effects' })`, 'After Effects で動作'],
    ['pt', `T('Versão {v}', { v: 3 })`, 'Versão 3'],
    // A value is inserted once, as text: no second round, no replacement patterns.
    ['en', `T('Versão {v}', { v: '{v} $& $1 <b>x</b>' })`, 'Version {v} $& $1 <b>x</b>'],
    ['en', `T('Baixando… {r} de {t} MB', { r: '1.0', t: '3.0' })`, 'Downloading… 1.0 of 3.0 MB'],
    // A name inherited by every object is no value and no text.
    ['en', `T('Versão {constructor}', {})`, 'Versão {constructor}'],
    ['en', `T('Versão {toString}', { v: 1 })`, 'Versão {toString}'],
    ['en', `T('constructor')`, 'constructor'],
    ['en', `T('__proto__')`, '__proto__'],
    ['en', `T('{a_1} e {B2}', { a_1: 'x', B2: 'y' })`, 'x e y'],
    ['en', `T('{não} {a-b}', { não: 1, 'a-b': 2 })`, '{não} {a-b}'],
  ];
  for (const [idioma, expr, esperado] of casos) {
    valor(`definirIdioma(${JSON.stringify(idioma)})`);
    assert.equal(valor(expr), esperado, `${idioma}: ${expr}`);
  }
});

test('a text without a row shows in Portuguese in every language', () => {
  const { valor } = carregar('idiomas.js');
  for (const idioma of ['pt', 'en', 'jp']) {
    valor(`definirIdioma(${JSON.stringify(idioma)})`);
    assert.equal(valor(`T('Texto que não está na tabela {x}', { x: 7 })`), 'Texto que não está na tabela 7');
    assert.equal(valor(`T('')`), '');
  }
});

test('the language code picks the table and the document tag; anything else is Portuguese', () => {
  const { documento, valor } = carregar('idiomas.js');
  const casos = [
    ['"en"', 'en', 'en', 'Sign in'],
    ['"jp"', 'jp', 'ja', 'ログイン'],
    ['"pt"', 'pt', 'pt-BR', 'Entrar na conta'],
    ['""', 'pt', 'pt-BR', 'Entrar na conta'],
    ['"ja"', 'pt', 'pt-BR', 'Entrar na conta'],
    ['"EN"', 'pt', 'pt-BR', 'Entrar na conta'],
    ['"constructor"', 'pt', 'pt-BR', 'Entrar na conta'],
    ['"__proto__"', 'pt', 'pt-BR', 'Entrar na conta'],
    ['undefined', 'pt', 'pt-BR', 'Entrar na conta'],
    ['null', 'pt', 'pt-BR', 'Entrar na conta'],
    ['{}', 'pt', 'pt-BR', 'Entrar na conta'],
    ['["en"]', 'pt', 'pt-BR', 'Entrar na conta'],
  ];
  for (const [codigo, idioma, etiqueta, entrar] of casos) {
    valor('definirIdioma("en")');
    valor(`definirIdioma(${codigo})`);
    assert.equal(valor('idiomaAtual'), idioma, codigo);
    assert.equal(documento.documentElement.lang, etiqueta, codigo);
    assert.equal(valor(`T('Entrar na conta')`), entrar, codigo);
  }
});

test('the tables cannot be changed by the page', () => {
  const { valor } = carregar('idiomas.js');
  // The error comes from the script context's own realm, so it is told by its name.
  const tipo = (erro) => erro.name === 'TypeError';
  assert.throws(() => valor(`'use strict'; TEXTOS.en['Sair'] = 'x'`), tipo);
  assert.throws(() => valor(`'use strict'; TEXTOS.fr = {}`), tipo);
  assert.equal(valor(`TEXTOS.en['Sair']`), 'Sign out');
});

// Every literal text the page's script hands to T has a row.
test('every text the page script translates has a row', () => {
  const { en } = textos();
  const fonte = lerUi('app.js');
  const literais = [...fonte.matchAll(/\bT\(\s*('(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*")/g)].map(
    ([, literal]) => Function(`'use strict'; return ${literal};`)(),
  );
  for (const texto of literais) {
    assert.ok(Object.hasOwn(en, texto), `no row for ${JSON.stringify(texto)}`);
  }
});

test('the icon data names every kind and both hosts', () => {
  const { valor } = carregar('idiomas.js', 'icones.js');
  const dados = JSON.parse(
    valor('JSON.stringify({ ICONES, GENERICOS, LOGOS_HOST, LOGO_FUNDO, f: [typeof iconeDe, typeof logoHost] })'),
  );
  assert.deepEqual(dados.f, ['function', 'function']);
  assert.deepEqual(Object.keys(dados.GENERICOS).sort(), ['efeito', 'extensao', 'transicao']);
  assert.deepEqual(Object.keys(dados.LOGOS_HOST).sort(), ['aftereffects', 'premiere']);
  assert.match(dados.LOGO_FUNDO, /^M42\.5,0h155C221,0,240,19,240,42\.5v149/);
  for (const [nome, desenho] of Object.entries({ ...dados.ICONES, ...dados.GENERICOS })) {
    assert.ok(Array.isArray(desenho) && desenho.length > 0, nome);
    for (const [elemento, atributos] of desenho) {
      assert.ok(['path', 'circle', 'rect'].includes(elemento), `${nome}: ${elemento}`);
      for (const [chave, v] of Object.entries(atributos)) {
        assert.match(chave, /^[a-z-]+$/, `${nome}: ${chave}`);
        assert.equal(typeof v, 'string', `${nome}: ${chave}`);
      }
    }
  }
  for (const [host, letras] of Object.entries(dados.LOGOS_HOST)) {
    assert.ok(letras.length >= 1, host);
    for (const d of letras) {
      assert.match(d, /^[MmLlHhVvCcSsQqTtAaZz0-9.,\- ]+$/, host);
    }
  }
});

test('the sparkles and the two frames are the required drawings', () => {
  const { valor } = carregar('icones.js');
  const g = JSON.parse(valor('JSON.stringify(GENERICOS)'));
  assert.deepEqual(g.efeito, [
    ['path', { d: 'M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z' }],
    ['path', { d: 'M19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z' }],
  ]);
  assert.deepEqual(g.transicao, [
    ['rect', { x: '2', y: '5', width: '13', height: '10', rx: '1.5' }],
    ['rect', { x: '9', y: '9', width: '13', height: '10', rx: '1.5' }],
  ]);
});
