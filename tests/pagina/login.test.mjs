// The sign-in screen: the code, polling on the fake clock, expiry, cancel and reopen.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrir, abrirNavegador } from './apoio/bancada.mjs';
import { INICIO_SEM_LOGIN, respostasCompletas } from './apoio/cenarios.mjs';

let navegador;
before(async () => {
  navegador = await abrirNavegador();
});
after(async () => {
  await navegador.close();
});

const PEDIDO = { codigo: 'WX7-K2P', url: 'https://site.example/login/confirmar?codigo=WX7-K2P', intervalo: 2, expiraEm: 900 };

async function naTelaDeLogin(extra, corpo, opcoes = {}) {
  const p = await abrir(navegador, {
    ...opcoes,
    respostas: respostasCompletas({ inicio: INICIO_SEM_LOGIN, login_site_iniciar: { ok: PEDIDO }, ...extra }),
  });
  try {
    await p.esperarTela('login');
    await corpo(p);
  } finally {
    await p.fechar();
  }
}

// Times of the polls, in ms after the sign-in started.
async function temposDasConsultas(p) {
  const inicio = (await p.chamadas('login_site_iniciar'))[0].em;
  return (await p.chamadas('login_site_consultar')).map((c) => c.em - inicio);
}

test('a full sign-in: the code shows, the browser opens, polls every interval until approved', async () => {
  const consultar = { seq: [{ ok: { estado: 'pendente' } }, { ok: { estado: 'pendente' } },
    { ok: { estado: 'aprovado', email: 'carla@exemplo.com' } }] };
  await naTelaDeLogin({ login_site_consultar: consultar }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.esperarVisivel('#login-espera');
    assert.ok(!(await p.visivel('#login-inicio')));
    assert.equal(await p.texto('#login-codigo'), 'WX7-K2P');
    assert.equal(await p.texto('#login-status'), 'Esperando a autorização…');
    assert.deepEqual(await p.avaliar(() => window.__casca.abertos), [PEDIDO.url]);
    assert.equal(await p.avaliar(() => document.getElementById('btn-entrar').disabled), false);
    // Nothing before the first interval.
    await p.passar(1999);
    assert.deepEqual(await temposDasConsultas(p), []);
    await p.passar(1);
    await p.passar(2000);
    await p.passar(2000);
    await p.esperarTela('app');
    assert.deepEqual(await temposDasConsultas(p), [2000, 4000, 6000]);
    assert.equal(await p.texto('#conta-email'), 'carla@exemplo.com');
    assert.equal(await p.texto('#conta-inicial'), 'C');
    // The main screen stops the polling.
    await p.passar(60000);
    assert.equal((await p.chamadas('login_site_consultar')).length, 3);
    assert.ok((await p.chamadas('listar')).length >= 1);
  });
});

test('failing polls double the delay, which then stays doubled', async () => {
  const falha = { erro: { codigo: 'network', mensagem: 'Sem resposta do site.' } };
  const consultar = { seq: [falha, falha, falha, { ok: { estado: 'pendente' } }] };
  await naTelaDeLogin({ login_site_consultar: consultar }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.esperarVisivel('#login-espera');
    await p.passar(2000);
    assert.equal(await p.texto('#login-status'), 'Sem resposta do site.');
    await p.passar(4000 + 8000 + 16000 + 16000 + 16000);
    // 2 s, then 4, 8 and 16 s after the one before; a pending answer keeps 16 s.
    assert.deepEqual(await temposDasConsultas(p), [2000, 6000, 14000, 30000, 46000, 62000]);
  });
});

test('a plain-text refusal of a poll shows as it is and also doubles the delay', async () => {
  const consultar = { seq: [{ erro: 'invalid args' }, { ok: { estado: 'pendente' } }] };
  await naTelaDeLogin({ login_site_consultar: consultar }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.passar(2000);
    assert.equal(await p.texto('#login-status'), 'invalid args');
    await p.passar(4000);
    assert.deepEqual(await temposDasConsultas(p), [2000, 6000]);
  });
});

test('the local deadline: no call after it, the first due poll shows the expiry', async () => {
  const pedido = { ...PEDIDO, intervalo: 5, expiraEm: 12 };
  await naTelaDeLogin({ login_site_iniciar: { ok: pedido }, login_site_consultar: { ok: { estado: 'pendente' } } }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.esperarVisivel('#login-espera');
    await p.passar(15000);
    // Polls at 5 s and 10 s; the one due at 15 s is past the 12 s deadline.
    assert.deepEqual(await temposDasConsultas(p), [5000, 10000]);
    await p.esperarVisivel('#login-inicio');
    assert.ok(!(await p.visivel('#login-espera')));
    assert.ok(await p.visivel('#erro-login'));
    assert.equal(await p.texto('#erro-login'), 'O pedido expirou. Tente entrar de novo.');
    await p.passar(60000);
    assert.equal((await p.chamadas('login_site_consultar')).length, 2);
  });
});

test('with expiraEm 900 no poll is made after 900 s', async () => {
  await naTelaDeLogin({ login_site_consultar: { ok: { estado: 'pendente' } } }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.passar(1000 * 1000);
    const tempos = await temposDasConsultas(p);
    assert.equal(tempos.length, 450);
    assert.ok(tempos.every((t) => t <= 900000));
    assert.equal(await p.texto('#erro-login'), 'O pedido expirou. Tente entrar de novo.');
  });
});

test('an "expirado" answer ends the wait with the expiry message; the next sign-in starts clean', async () => {
  await naTelaDeLogin({ login_site_consultar: { ok: { estado: 'expirado' } } }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.passar(2000);
    await p.esperarVisivel('#login-inicio');
    assert.equal(await p.texto('#erro-login'), 'O pedido expirou. Tente entrar de novo.');
    await p.clicar('#btn-entrar');
    await p.esperarVisivel('#login-espera');
    assert.ok(!(await p.visivel('#erro-login')));
  });
});

test('any other state reschedules with the same delay', async () => {
  const consultar = { seq: [{ ok: { estado: 'esperando' } }, { ok: {} }, { ok: null }, { ok: 'x' }, { ok: { estado: 'pendente' } }] };
  await naTelaDeLogin({ login_site_consultar: consultar }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.passar(10000);
    assert.deepEqual(await temposDasConsultas(p), [2000, 4000, 6000, 8000, 10000]);
    assert.equal(await p.texto('#login-status'), 'Esperando a autorização…');
  });
});

test('an approval without e-mail shows the main screen with an empty chip', async () => {
  for (const resposta of [{ estado: 'aprovado' }, { estado: 'aprovado', email: '' }, { estado: 'aprovado', email: null }]) {
    await naTelaDeLogin({ login_site_consultar: { ok: resposta } }, async (p) => {
      await p.clicar('#btn-entrar');
      await p.passar(2000);
      await p.esperarTela('app');
      assert.equal(await p.texto('#conta-email'), '');
      assert.equal(await p.texto('#conta-inicial'), '');
    });
  }
});

test('the browser not opening: the address is shown and polling goes on; "Abrir o site de novo" retries', async () => {
  await naTelaDeLogin({ login_site_consultar: { ok: { estado: 'pendente' } } }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.esperarTexto('#login-status', 'Não deu para abrir o navegador. Acesse ' + PEDIDO.url);
    await p.passar(2000);
    assert.equal((await p.chamadas('login_site_consultar')).length, 1);
    await p.avaliar(() => document.getElementById('login-status').textContent = '');
    await p.clicar('#btn-reabrir');
    await p.esperarTexto('#login-status', 'Não deu para abrir o navegador. Acesse ' + PEDIDO.url);
    assert.deepEqual(await p.avaliar(() => window.__casca.abertos), [PEDIDO.url, PEDIDO.url]);
  }, { abrirUrl: 'falha' });
  await naTelaDeLogin({ login_site_consultar: { ok: { estado: 'pendente' } } }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.esperarVisivel('#login-espera');
    await p.clicar('#btn-reabrir');
    await p.esperar(() => window.__casca.abertos.length === 2);
    assert.equal(await p.texto('#login-status'), 'Esperando a autorização…');
  });
});

test('a failing or unusable start of the sign-in shows its message and enables the button again', async () => {
  const casos = [
    [{ erro: { codigo: 'network', mensagem: 'Sem resposta do site.' } }, 'Sem resposta do site.'],
    [{ erro: 'comando `login_site_iniciar` não encontrado' }, 'comando `login_site_iniciar` não encontrado'],
    [{ erro: { codigo: 'x', mensagem: '' } }, 'Algo deu errado.'],
    [{ erro: null }, 'Algo deu errado.'],
    [{ erro: { codigo: 'network' } }, 'Algo deu errado.'],
    [{ erro: { mensagem: 7 } }, 'Algo deu errado.'],
    [{ ok: null }, 'Algo deu errado.'],
    [{ ok: { codigo: 'A', url: 'https://site.example/l' } }, 'Algo deu errado.'],
    [{ ok: { ...PEDIDO, intervalo: 0 } }, 'Algo deu errado.'],
    [{ ok: { ...PEDIDO, intervalo: '2' } }, 'Algo deu errado.'],
  ];
  for (const [resposta, texto] of casos) {
    await naTelaDeLogin({ login_site_iniciar: { pendente: true } }, async (p) => {
      await p.clicar('#btn-entrar');
      assert.equal(await p.avaliar(() => document.getElementById('btn-entrar').disabled), true);
      await p.responder('login_site_iniciar', resposta);
      await p.esperar(() => !document.getElementById('btn-entrar').disabled);
      assert.ok(await p.visivel('#erro-login'), texto);
      assert.equal(await p.texto('#erro-login'), texto);
      assert.ok(await p.visivel('#login-inicio'));
      assert.ok(!(await p.visivel('#login-espera')));
      await p.passar(60000);
      assert.equal((await p.chamadas('login_site_consultar')).length, 0);
    });
  }
});

test('cancel stops the polling, tells the native side and returns to the first step', async () => {
  await naTelaDeLogin({ login_site_consultar: { ok: { estado: 'pendente' } }, login_site_cancelar: { ok: null } }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.passar(2000);
    await p.clicar('#btn-cancelar-login');
    assert.ok(await p.visivel('#login-inicio'));
    assert.ok(!(await p.visivel('#erro-login')));
    assert.equal((await p.chamadas('login_site_cancelar')).length, 1);
    await p.passar(60000);
    assert.equal((await p.chamadas('login_site_consultar')).length, 1);
  });
  // A failing cancel is ignored.
  await naTelaDeLogin({ login_site_consultar: { ok: { estado: 'pendente' } }, login_site_cancelar: { erro: 'x' } }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.clicar('#btn-cancelar-login');
    assert.ok(await p.visivel('#login-inicio'));
  });
});

test('cancelling while a poll is in flight: that answer still takes effect', async () => {
  // "aprovado" opens the main screen.
  await naTelaDeLogin({ login_site_consultar: { pendente: true }, login_site_cancelar: { ok: null } }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.passar(2000);
    await p.clicar('#btn-cancelar-login');
    await p.responder('login_site_consultar', { ok: { estado: 'aprovado', email: 'd@exemplo.com' } });
    await p.esperarTela('app');
  });
  // "pendente" schedules one more poll, which gets "expirado" and shows the expiry.
  await naTelaDeLogin({ login_site_consultar: { pendente: true }, login_site_cancelar: { ok: null } }, async (p) => {
    await p.clicar('#btn-entrar');
    await p.passar(2000);
    await p.clicar('#btn-cancelar-login');
    await p.responder('login_site_consultar', { ok: { estado: 'pendente' } });
    await p.definir('login_site_consultar', { ok: { estado: 'expirado' } });
    await p.passar(2000);
    await p.esperarTexto('#erro-login', 'O pedido expirou. Tente entrar de novo.');
    assert.ok(await p.visivel('#login-inicio'));
    assert.equal((await p.chamadas('login_site_consultar')).length, 2);
  });
});

