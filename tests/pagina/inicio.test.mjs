// Start sequence, window strip, account menu and signing out.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrir, abrirNavegador } from './apoio/bancada.mjs';
import {
  INICIO_LOGADO, INICIO_OFFLINE, INICIO_SEM_LOGIN, lista, respostasCompletas,
} from './apoio/cenarios.mjs';

let navegador;
before(async () => {
  navegador = await abrirNavegador();
});
after(async () => {
  await navegador.close();
});

async function comPagina(opcoes, corpo) {
  const p = await abrir(navegador, opcoes);
  try {
    await corpo(p);
  } finally {
    await p.fechar();
  }
}

test('the start decides the screen from the answer of inicio', async () => {
  const casos = [
    { nome: 'offline', inicio: INICIO_OFFLINE, tela: 'offline', versao: 'Vantorell App 0.1.5' },
    { nome: 'signed in', inicio: INICIO_LOGADO, tela: 'app', versao: 'Vantorell App 0.1.5' },
    { nome: 'nobody signed in', inicio: INICIO_SEM_LOGIN, tela: 'login', versao: 'Vantorell App 0.1.5' },
    { nome: 'empty e-mail', inicio: { ok: { ...INICIO_SEM_LOGIN.ok, email: '' } }, tela: 'login',
      versao: 'Vantorell App 0.1.5' },
    // A failure keeps the version lines empty.
    { nome: 'inicio fails', inicio: { erro: { codigo: null, mensagem: 'x' } }, tela: 'login', versao: '' },
    { nome: 'inicio refused by the shell', inicio: { erro: 'comando `inicio` não encontrado' },
      tela: 'login', versao: '' },
    { nome: 'answer is not an object', inicio: { ok: 'lixo' }, tela: 'login', versao: '' },
    { nome: 'answer is null', inicio: { ok: null }, tela: 'login', versao: '' },
  ];
  for (const caso of casos) {
    await comPagina({ respostas: respostasCompletas({ inicio: caso.inicio }) }, async (p) => {
      await p.esperarTela(caso.tela);
      assert.equal(await p.texto('#versao-app'), caso.versao, caso.nome);
      assert.equal(await p.texto('#versao-login'), caso.versao, caso.nome);
      if (caso.tela === 'login') {
        assert.ok(await p.visivel('#login-inicio'), caso.nome);
        assert.ok(!(await p.visivel('#login-espera')), caso.nome);
      }
      if (caso.tela === 'app') {
        await p.esperar(() => document.querySelectorAll('#lista .ext').length > 0);
        assert.equal(await p.texto('#conta-email'), 'ana@exemplo.com');
        assert.equal(await p.texto('#conta-inicial'), 'A');
        assert.equal(await p.texto('#titulo-app'), 'Suas extensões');
      }
    });
  }
});

test('the start asks the language first, then the start data, the update, the queue and the notices', async () => {
  await comPagina({ respostas: respostasCompletas() }, async (p) => {
    await p.esperar(() => document.querySelectorAll('#lista .ext').length > 0);
    const nomes = await p.nomesChamados();
    assert.equal(nomes[0], 'idioma');
    assert.deepEqual(nomes.slice(1, 5).sort(),
      ['app_procurar_atualizacao', 'avisos_pendentes', 'estado_fila', 'inicio']);
    // The five events are listened to from the start.
    assert.deepEqual(await p.avaliar(() => window.__casca.ouvidos()),
      ['avisos', 'fila', 'fila-resultado', 'fila-segura', 'progresso']);
    assert.equal(await p.avaliar(() => document.documentElement.lang), 'pt-BR');
  });
});

test('a failing language call leaves the page in Portuguese and the start goes on', async () => {
  await comPagina({ respostas: respostasCompletas({ idioma: { erro: 'sem idioma' } }) }, async (p) => {
    await p.esperarTela('app');
    assert.equal(await p.avaliar(() => document.documentElement.lang), 'pt-BR');
    assert.equal(await p.texto('#btn-entrar'), 'Entrar na conta');
  });
});

test('the language from the native side translates the static document', async () => {
  for (const [codigo, tag, entrar] of [['en', 'en', 'Sign in'], ['jp', 'ja', 'ログイン'], ['pt', 'pt-BR', 'Entrar na conta'],
    ['xx', 'pt-BR', 'Entrar na conta']]) {
    await comPagina({ idioma: codigo, respostas: respostasCompletas({ inicio: INICIO_SEM_LOGIN }) }, async (p) => {
      await p.esperarTela('login');
      assert.equal(await p.avaliar(() => document.documentElement.lang), tag, codigo);
      assert.equal(await p.texto('#btn-entrar'), entrar, codigo);
    });
  }
});

test('"Tentar de novo" runs the start again', async () => {
  await comPagina({ respostas: respostasCompletas({ inicio: { seq: [INICIO_OFFLINE, INICIO_LOGADO] } }) }, async (p) => {
    await p.esperarTela('offline');
    await p.clicar('#btn-tentar');
    await p.esperarTela('app');
    assert.equal((await p.chamadas('inicio')).length, 2);
  });
});

test('the window strip: a drag region, and three buttons that operate the window', async () => {
  await comPagina({ respostas: respostasCompletas({ inicio: INICIO_SEM_LOGIN }) }, async (p) => {
    assert.equal(await p.avaliar(() => document.querySelector('.barra-janela').hasAttribute('data-casca-arrastar')), true);
    await p.clicar('#jan-min');
    await p.clicar('#jan-max');
    await p.clicar('#jan-max');
    await p.clicar('#jan-fechar');
    await p.esperar(() => window.__casca.janela.length === 4);
    assert.deepEqual(await p.avaliar(() => window.__casca.janela),
      ['minimizar', 'alternarMaximizar', 'alternarMaximizar', 'fechar']);
    // The strip sits above every screen, 38 px high, its buttons 46 px wide at the right end.
    const caixa = await p.avaliar(() => {
      const r = document.querySelector('.barra-janela').getBoundingClientRect();
      const b = document.getElementById('jan-fechar').getBoundingClientRect();
      return [r.top, r.height, b.width, Math.round(b.right), window.innerWidth];
    });
    assert.deepEqual(caixa, [0, 38, 46, 980, 980]);
  });
});

test('the account menu opens on the chip, closes on a second click or a click elsewhere', async () => {
  await comPagina({ respostas: respostasCompletas() }, async (p) => {
    await p.esperarTela('app');
    assert.ok(!(await p.visivel('#menu-conta')));
    await p.clicar('#btn-conta');
    assert.ok(await p.visivel('#menu-conta'));
    assert.equal(await p.avaliar(() => document.getElementById('btn-conta').getAttribute('aria-expanded')), 'true');
    await p.clicar('#btn-conta');
    assert.ok(!(await p.visivel('#menu-conta')));
    await p.clicar('#btn-conta');
    await p.clicar('#titulo-app');
    assert.ok(!(await p.visivel('#menu-conta')));
  });
});

test('the account page is opened in the current language, and not at all without a site', async () => {
  for (const [idioma, esperado] of [['pt', 'https://site.example/pt/conta'], ['en', 'https://site.example/en/conta'],
    ['jp', 'https://site.example/jp/conta']]) {
    await comPagina({ idioma, respostas: respostasCompletas() }, async (p) => {
      await p.esperarTela('app');
      await p.clicar('#btn-conta');
      await p.clicar('#btn-abrir-conta');
      await p.esperar(() => window.__casca.abertos.length > 0);
      assert.deepEqual(await p.avaliar(() => window.__casca.abertos), [esperado]);
    });
  }
  const semSite = { ok: { ...INICIO_LOGADO.ok, site: 7 } };
  await comPagina({ respostas: respostasCompletas({ inicio: semSite }) }, async (p) => {
    await p.esperarTela('app');
    await p.clicar('#btn-conta');
    await p.clicar('#btn-abrir-conta');
    assert.deepEqual(await p.avaliar(() => window.__casca.abertos), []);
  });
  // A refused opening is not shown (and not an error of the page).
  await comPagina({ abrirUrl: 'falha', respostas: respostasCompletas() }, async (p) => {
    await p.esperarTela('app');
    await p.clicar('#btn-conta');
    await p.clicar('#btn-abrir-conta');
    await p.esperar(() => window.__casca.abertos.length > 0);
    assert.equal(await p.tela(), 'app');
  });
});

test('signing out waits for sair, forgets the list and shows the sign-in screen, also when sair fails', async () => {
  for (const sair of [{ ok: null }, { erro: { codigo: 'network', mensagem: 'sem rede' } }]) {
    await comPagina({ respostas: respostasCompletas({ sair: { pendente: true } }) }, async (p) => {
      await p.esperar(() => document.querySelectorAll('#lista .ext').length > 0);
      await p.clicar('#btn-conta');
      await p.clicar('#btn-sair');
      // Still on the main screen until sair answers.
      assert.equal(await p.tela(), 'app');
      await p.responder('sair', sair);
      await p.esperarTela('login');
      assert.ok(await p.visivel('#login-inicio'));
      // The list was forgotten: entering again shows the placeholder while it loads.
      await p.definir('listar', { pendente: true });
      await p.definir('login_site_iniciar', { ok: { codigo: 'AB12', url: 'https://site.example/l', intervalo: 1, expiraEm: 60 } });
      await p.definir('login_site_consultar', { ok: { estado: 'aprovado', email: 'bia@exemplo.com' } });
      await p.clicar('#btn-entrar');
      await p.passar(1000);
      await p.esperarTela('app');
      assert.equal(await p.avaliar(() => document.querySelectorAll('#lista .esqueleto').length), 3);
      assert.equal(await p.texto('#conta-inicial'), 'B');
    });
  }
});

test('a list answer of "offline" or "not signed in" changes the screen', async () => {
  await comPagina({ respostas: respostasCompletas({ listar: lista([], { offline: true, logado: false }) }) }, async (p) => {
    await p.esperarTela('offline');
  });
  await comPagina({ respostas: respostasCompletas({ listar: lista([], { logado: false }) }) }, async (p) => {
    await p.esperarTela('login');
    assert.ok(await p.visivel('#login-inicio'));
  });
});
