// Outside strings (names, summaries, notes, messages, e-mail) holding markup and script must
// show as plain text; answers of the wrong shape must not break the page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrir, abrirNavegador } from './apoio/bancada.mjs';
import { cartao, esperarLista, progresso } from './apoio/leitura.mjs';
import { copia, efeito, INICIO_LOGADO, INICIO_SEM_LOGIN, item, lista, respostasCompletas } from './apoio/cenarios.mjs';

let navegador;
before(async () => {
  navegador = await abrirNavegador();
});
after(async () => {
  await navegador.close();
});

const HOSTIS = [
  '<img src=x onerror="window.__invadido=1">',
  '<script>window.__invadido=1</script>',
  '"><svg onload="window.__invadido=1"></svg>',
  '</textarea><b id="negrito">x</b>',
  "'; window.__invadido=1; '",
  '{v} {nome} {url} $& $1 $$',
  '\u202Egnp.exe <i>x</i>',
];

// Nothing outside became markup: no foreign element, no handler attribute, no script ran.
function semInvasao(p) {
  return p.avaliar(() => ({
    invadido: window.__invadido === undefined,
    imgs: document.querySelectorAll('img, iframe, object, embed, #lista script, #negrito, i').length,
    scripts: document.querySelectorAll('script').length,
    handlers: [...document.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => a.name.startsWith('on'))).length,
    svgsDeFora: [...document.querySelectorAll('svg')].filter((s) => s.hasAttribute('onload')).length,
  }));
}
const LIMPO = { invadido: true, imgs: 0, scripts: 3, handlers: 0, svgsDeFora: 0 };

async function comPagina(respostas, corpo, opcoes = {}) {
  const p = await abrir(navegador, { ...opcoes, respostas: respostasCompletas(respostas) });
  try {
    await corpo(p);
    assert.deepEqual(await semInvasao(p), LIMPO);
  } finally {
    await p.fechar();
  }
}

test('hostile strings in the list show as text on the cards, the summary and the host warning', async () => {
  for (const h of HOSTIS) {
    const itens = [
      item('a', h, { resumo: h, aviso: h, instalada: copia(h), ultima: h + '2', atualizacao: true,
        mudancas: [{ version: h, notes: h }] }),
      item('b', 'B', { outras: [copia(h)], ultima: '1.0.0' }),
      item('c', 'C', { instalada: copia('1.0.0'), ultima: '1.0.0', hosts: [h, 'premiere'] }),
    ];
    const efs = [efeito('e', h, { resumo: h, aviso: h, instalada: { versao: h }, ultima: h })];
    await comPagina({ listar: lista(itens, { hostsAbertos: [h, h + '.exe'] }), listar_efeitos: { ok: efs } }, async (p) => {
      await esperarLista(p);
      const a = await cartao(p, 'a');
      assert.equal(a.nome, h);
      assert.equal(a.resumo, h);
      assert.equal(a.sub, h + ' → ' + h + '2');
      assert.equal(a.mudancas, 'Versão ' + h + '\n' + h);
      assert.deepEqual(a.obs, [h]);
      assert.equal(await p.avaliar(() => document.querySelector('[data-slug="a"] .icone').getAttribute('title')), h);
      assert.equal((await cartao(p, 'b')).sub, 'Versão ' + h + ', instalada por fora do app');
      assert.ok((await cartao(p, 'c')).sub.includes(h));
      const e = await cartao(p, 'e');
      assert.equal(e.nome, h);
      assert.deepEqual(e.obs, [h]);
      assert.equal(await p.texto('#aviso-host'), h + ' e ' + h + ' abertos. Feche os programas da Adobe para instalar, atualizar ou desinstalar.');
      // The confirmation dialog names it as text.
      await p.clicar('[data-slug="a"] .texto-btn');
      assert.equal(await p.texto('#confirmar-titulo'), 'Desinstalar ' + h + '?');
      await p.clicar('#dlg-confirmar [data-fechar]');
    });
  }
});

test('hostile strings in errors, outcomes, banners and the diagnostics show as text', async () => {
  for (const h of HOSTIS) {
    const erro = { erro: { codigo: h, mensagem: h } };
    await comPagina({
      inicio: { ok: { ...INICIO_LOGADO.ok, email: h } },
      instalar: { ok: h },
      instalar_efeitos: { ok: [{ slug: 'quarvelo', versao: null, erro: h }] },
      desinstalar: erro,
      listar_efeitos: erro,
      app_procurar_atualizacao: { ok: { versao: h, notas: h } },
      app_instalar_atualizacao: erro,
      avisos_pendentes: { seq: [{ ok: [{ slug: h, texto: h, tipo: 'sem_batimento' }] }, { ok: [] }] },
      voltar_versao: erro,
      diagnostico: { ok: h },
    }, async (p) => {
      await esperarLista(p);
      assert.equal(await p.texto('#conta-email'), h);
      assert.equal(await p.texto('#conta-inicial'), Array.from(h)[0].toUpperCase());
      assert.ok((await p.avaliar(() => [...document.querySelectorAll('#lista .observacao')].map((o) => o.textContent)))
        .includes('Efeitos e transições: ' + h));
      // The version answered by an install.
      // Its reload button lies under the update banner here.
      await p.definir('listar_efeitos', { ok: [efeito('quarvelo', 'Quarvelo')] });
      await p.clicarSobBanner('#btn-recarregar');
      await esperarLista(p);
      await p.clicar('[data-slug="para-instalar"] .ext-acoes .primario');
      await p.esperar(() => document.querySelector('[data-slug="para-instalar"] .progresso-texto')?.textContent.length > 0);
      assert.equal((await progresso(p, 'para-instalar')).texto, 'Versão ' + h + ' instalada. Abra o Premiere ou o After Effects para usar.');
      await p.passar(900);
      await esperarLista(p);
      // An effect's own error text.
      await p.clicar('[data-slug="quarvelo"] .ext-acoes .primario');
      await p.passar(900);
      assert.equal((await progresso(p, 'quarvelo')).texto, h);
      // A command's error message.
      await p.clicar('[data-slug="em-dia"] .texto-btn');
      await p.clicar('#btn-confirmar-sim');
      await p.esperar(() => document.querySelector('[data-slug="em-dia"] .progresso-texto.falhou') !== null);
      assert.equal((await progresso(p, 'em-dia')).texto, h);
      // Event payloads.
      await p.emitir('fila-resultado', { slug: 'nova-b', versao: null, erro: h });
      assert.equal((await progresso(p, 'nova-b')).texto, h);
      await p.emitir('progresso', { slug: 'nova-a', fase: h, recebidos: 0, total: null });
      assert.equal((await progresso(p, 'nova-a')).texto, h);
      // The update banner.
      assert.equal(await p.texto('#faixa-app-titulo'), 'Vantorell App ' + h + ' disponível');
      assert.equal(await p.texto('#faixa-app-notas'), h);
      await p.clicar('#btn-app-atualizar');
      await p.esperarTexto('#faixa-app-notas', h);
      // The notice and its failing roll-back.
      assert.equal(await p.texto('#faixa-fila-titulo'), h);
      assert.equal(await p.texto('#faixa-fila-texto'), h);
      await p.clicar('#btn-fila-voltar');
      await p.esperar(() => !document.getElementById('btn-fila-voltar').disabled);
      assert.equal(await p.texto('#faixa-fila-texto'), h);
      assert.deepEqual((await p.chamadas('voltar_versao')).map((c) => c.args), [{ slug: h }]);
      // The queue with outside slugs.
      await p.clicar('#btn-fila-ok');
      await p.emitir('fila', { fila: [h, h], hostsAbertos: [h] });
      assert.equal(await p.texto('#faixa-fila-titulo'), 'Atualizações na fila: ' + h + ', ' + h);
      // The diagnostics report (its button lies under the update banner here).
      await p.clicarSobBanner('#btn-diagnostico');
      await p.esperar((t) => document.getElementById('txt-diagnostico').value === t, h);
      await p.clicar('#dlg-diagnostico [data-fechar]');
    });
  }
});

test('hostile strings in the sign-in show as text', async () => {
  for (const h of HOSTIS) {
    const iniciar = { ok: { codigo: h, url: 'https://site.example/l?c=' + encodeURIComponent(h), intervalo: 2, expiraEm: 60 } };
    await comPagina({
      inicio: INICIO_SEM_LOGIN, login_site_iniciar: iniciar,
      login_site_consultar: { seq: [{ erro: h }, { erro: { codigo: null, mensagem: h } }, { ok: { estado: 'aprovado', email: h } }] },
    }, async (p) => {
      await p.esperarTela('login');
      await p.clicar('#btn-entrar');
      await p.esperarVisivel('#login-espera');
      assert.equal(await p.texto('#login-codigo'), h);
      await p.passar(2000);
      assert.equal(await p.texto('#login-status'), h);
      await p.passar(4000);
      assert.equal(await p.texto('#login-status'), h);
      await p.passar(8000);
      await p.esperarTela('app');
      assert.equal(await p.texto('#conta-email'), h);
    });
    await comPagina({ inicio: INICIO_SEM_LOGIN, login_site_iniciar: { erro: { codigo: null, mensagem: h } } }, async (p) => {
      await p.esperarTela('login');
      await p.clicar('#btn-entrar');
      await p.esperarTexto('#erro-login', h);
    });
  }
  // An address that is refused is shown as text in the status line.
  const url = 'https://site.example/l?x=<img src=x onerror="window.__invadido=1">';
  await comPagina({ inicio: INICIO_SEM_LOGIN, login_site_iniciar: { ok: { codigo: 'A', url, intervalo: 2, expiraEm: 60 } },
    login_site_consultar: { ok: { estado: 'pendente' } } }, async (p) => {
    await p.esperarTela('login');
    await p.clicar('#btn-entrar');
    await p.esperarTexto('#login-status', 'Não deu para abrir o navegador. Acesse ' + url);
  }, { abrirUrl: 'falha' });
});

test('slugs that name inherited members or need escaping work like any other', async () => {
  const slugs = ['constructor', '__proto__', 'toString', 'has"quote', 'a]b', 'hasOwnProperty'];
  const itens = slugs.map((s) => item(s, 'Nome ' + s, { ultima: '1.0.0' }));
  await comPagina({ listar: lista(itens), listar_efeitos: { ok: [efeito('constructor', 'Efeito constructor')] },
    instalar: { pendente: true } }, async (p) => {
    await esperarLista(p);
    for (const s of slugs) {
      assert.equal((await cartao(p, s)).nome, 'Nome ' + s, s);
    }
    await p.clicar('[data-slug="has\\"quote"] .ext-acoes .primario');
    await p.emitir('progresso', { slug: 'has"quote', fase: 'instalando', recebidos: 0, total: null });
    assert.equal((await progresso(p, 'has"quote')).texto, 'Instalando…');
    await p.responder('instalar', { ok: '1.0.0' });
    await p.passar(900);
    await p.emitir('fila', { fila: ['__proto__', 'constructor'], hostsAbertos: [] });
    assert.equal(await p.texto('#faixa-fila-titulo'), 'Atualizações na fila: Nome __proto__, Nome constructor');
  });
});

test('answers of the wrong shape are drawn as far as they go, never thrown', async () => {
  const itens = [
    null, 'texto', 7, [], { nome: 'sem slug' }, { slug: 5, nome: 'slug número' },
    { slug: 'estranho', nome: 42, resumo: 9, hosts: 'premiere', instalada: 'sim', outras: { a: 1 }, antigas: 'x',
      ultima: 3, atualizacao: 'true', mudancas: 'muitas', aviso: { x: 1 }, nesteSistema: 'sim', semSuporteAqui: 1 },
    { slug: 'mudancas-ruins', nome: 'M', instalada: copia('1.0.0'), ultima: '2.0.0', atualizacao: true,
      mudancas: [null, 'x', { version: 2, notes: 7 }] },
    { slug: 'outras-ruins', nome: 'O', outras: [null, 'x', { link: 'nao', versao: 3 }], ultima: '1.0.0' },
  ];
  await comPagina({
    listar: { ok: { logado: true, itens, hostsAbertos: 'Adobe' } },
    listar_efeitos: { ok: [null, { slug: 'ef', nome: 'Ef', instalada: 'sim' }, { slug: 'ef2', instalada: { versao: 3 } }] },
    estado_fila: { ok: { fila: 'nova', hostsAbertos: null } },
    avisos_pendentes: { ok: [null, 'x', { slug: 3, texto: null, tipo: 9 }] },
    app_procurar_atualizacao: { ok: { versao: 2, notas: { x: 1 } } },
  }, async (p) => {
    await esperarLista(p);
    assert.deepEqual(await p.avaliar(() => [...document.querySelectorAll('#lista .ext')].map((c) => c.dataset.slug)),
      ['outras-ruins', 'mudancas-ruins', 'estranho', 'ef', 'ef2']);
    const estranho = await cartao(p, 'estranho');
    assert.equal(estranho.nome, '42');
    assert.equal((await cartao(p, 'mudancas-ruins')).mudancas, 'Versão 2\n(sem notas)');
    assert.equal((await cartao(p, 'ef2')).sub, 'Versão ?');
    assert.equal(await p.texto('#faixa-app-titulo'), 'Vantorell App 2 disponível');
    assert.equal(await p.texto('#faixa-app-notas'), '');
    assert.equal(await p.texto('#faixa-fila-titulo'), '3');
    for (const aba of ['extensoes', 'efeitos', 'tudo']) {
      await p.clicar(`[data-aba="${aba}"]`);
    }
  });
  // A list whose items are not a list: the empty state.
  await comPagina({ listar: { ok: { logado: true, offline: false, itens: { a: 1 } } }, listar_efeitos: { ok: 'x' } }, async (p) => {
    await esperarLista(p);
    assert.equal(await p.texto('#lista .vazio h2'), 'Nada por aqui ainda');
  });
  // A list answer that is not an object: the generic message, what was drawn stays.
  await comPagina({ listar: { ok: 'x' } }, async (p) => {
    await p.esperarTexto('#resumo', 'Algo deu errado.');
  });
});

test('a very long name and note stay whole, as text', async () => {
  const longo = 'Extensão com um nome muito comprido '.repeat(200);
  const itens = [item('longa', longo, { resumo: longo, aviso: longo, instalada: copia('1.0.0'), ultima: '1.1.0',
    atualizacao: true, mudancas: [{ version: '1.1.0', notes: longo.repeat(10) }] })];
  await comPagina({ listar: lista(itens) }, async (p) => {
    await esperarLista(p);
    const c = await cartao(p, 'longa');
    assert.equal(c.nome, longo);
    assert.equal(c.mudancas, 'Versão 1.1.0\n' + longo.repeat(10));
    // Nothing spills sideways out of the window.
    assert.equal(await p.avaliar(() => document.documentElement.scrollWidth <= window.innerWidth), true);
  });
});
