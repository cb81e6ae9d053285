// The application-update banner, the queue banner with the post-install notices, the events
// from the native side, and the diagnostics dialog.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrir, abrirNavegador } from './apoio/bancada.mjs';
import { esperarLista, progresso } from './apoio/leitura.mjs';
import { INICIO_SEM_LOGIN, lista, respostasCompletas } from './apoio/cenarios.mjs';

let navegador;
before(async () => {
  navegador = await abrirNavegador();
});
after(async () => {
  await navegador.close();
});

async function comPagina(respostas, corpo, opcoes = {}) {
  const p = await abrir(navegador, { ...opcoes, respostas: respostasCompletas(respostas) });
  try {
    await corpo(p);
  } finally {
    await p.fechar();
  }
}

function faixaFila(p) {
  return p.avaliar(() => ({
    visivel: !document.getElementById('faixa-fila').hidden,
    titulo: document.getElementById('faixa-fila-titulo').textContent,
    texto: document.getElementById('faixa-fila-texto').textContent,
    voltar: !document.getElementById('btn-fila-voltar').hidden,
  }));
}

const ESPERA_HOSTS = 'Entra quando você fechar o Premiere e o After Effects. Pode minimizar esta janela; o app espera.';

// ---------------------------------------------------------------- application update

test('the update banner: nothing without an update, title and notes with one, "Depois" hides it', async () => {
  for (const resposta of [{ ok: null }, { erro: { codigo: 'network', mensagem: 'x' } }, { ok: 'lixo' }, { ok: {} }]) {
    await comPagina({ app_procurar_atualizacao: resposta }, async (p) => {
      await esperarLista(p);
      assert.ok(!(await p.visivel('#faixa-app')), JSON.stringify(resposta));
    });
  }
  for (const [notas, texto] of [['Correções no login.', 'Correções no login.'], [null, '']]) {
    await comPagina({ app_procurar_atualizacao: { ok: { versao: '0.2.0', notas } } }, async (p) => {
      await p.esperarVisivel('#faixa-app');
      assert.equal(await p.texto('#faixa-app-titulo'), 'Vantorell App 0.2.0 disponível');
      assert.equal(await p.texto('#faixa-app-notas'), texto);
      await p.clicar('#btn-app-depois');
      assert.ok(!(await p.visivel('#faixa-app')));
    });
  }
});

test('updating the application: both buttons wait, progress shows, a failure gives both back', async () => {
  await comPagina({ app_procurar_atualizacao: { ok: { versao: '0.2.0', notas: 'n' } }, app_instalar_atualizacao: { pendente: true } },
    async (p) => {
      await p.esperarVisivel('#faixa-app');
      await p.clicar('#btn-app-atualizar');
      const botoes = () => p.avaliar(() => ['btn-app-depois', 'btn-app-atualizar'].map((id) => document.getElementById(id).disabled));
      assert.deepEqual(await botoes(), [true, true]);
      assert.equal(await p.texto('#faixa-app-notas'), 'Conferindo a assinatura e preparando…');
      await p.emitir('progresso', { slug: 'vantorell-app', fase: 'baixando', recebidos: 2097152, total: 8388608 });
      assert.equal(await p.texto('#faixa-app-notas'), 'Baixando… 2.0 de 8.0 MB');
      // Whatever the phase, the banner shows the download text; no card is touched.
      await p.emitir('progresso', { slug: 'vantorell-app', fase: 'pronto', recebidos: 8388608, total: null });
      assert.equal(await p.texto('#faixa-app-notas'), 'Baixando… 8.0 MB');
      assert.equal(await p.avaliar(() => document.querySelectorAll('.progresso-area').length), 0);
      await p.responder('app_instalar_atualizacao', { erro: { codigo: null, mensagem: 'A assinatura da atualização não confere.' } });
      await p.esperarTexto('#faixa-app-notas', 'A assinatura da atualização não confere.');
      assert.deepEqual(await botoes(), [false, false]);
      await p.clicar('#btn-app-depois');
      assert.ok(!(await p.visivel('#faixa-app')));
    });
});

test('at the minimum size a failed update shows its whole reason; release notes stay one cut line', async () => {
  const FALHA = 'A atualização do app falhou; nada foi trocado: download: Timeout was reached: Operation too slow. ' +
    'Less than 1024 bytes/sec transferred the last 60 seconds (https://downloads.example/vantorell-app-0.2.0-linux-x86_64)';
  const NOTAS = 'Instala efeitos mais rápido, corrige o login em redes lentas com proxy e mostra o progresso do download de cada item.';
  const linha = (p) => p.avaliar(() => {
    const e = document.getElementById('faixa-app-notas');
    const r = e.getBoundingClientRect();
    const f = document.getElementById('faixa-app').getBoundingClientRect();
    const dentro = (a, b) => a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
    return {
      texto: e.textContent,
      cortada: e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1,
      linhas: Math.round(r.height / parseFloat(getComputedStyle(e).lineHeight)),
      naFaixa: dentro(r, f),
      naJanela: dentro(f, { left: 0, top: 0, right: innerWidth, bottom: innerHeight }),
    };
  });
  for (const idioma of ['pt', 'en', 'jp']) {
    const p = await abrir(navegador, {
      idioma, largura: 760, altura: 520,
      respostas: respostasCompletas({
        app_procurar_atualizacao: { ok: { versao: '0.2.0', notas: NOTAS } },
        app_instalar_atualizacao: { pendente: true },
      }),
    });
    try {
      await p.esperarVisivel('#faixa-app');
      const notas = await linha(p);
      assert.equal(notas.texto, NOTAS);
      assert.ok(notas.cortada && notas.linhas === 1, idioma + ': ' + JSON.stringify(notas));
      await p.clicar('#btn-app-atualizar');
      await p.responder('app_instalar_atualizacao', { erro: { codigo: null, mensagem: FALHA } });
      await p.esperarTexto('#faixa-app-notas', FALHA);
      const falha = await linha(p);
      assert.deepEqual({ ...falha, linhas: falha.linhas > 1 },
        { texto: FALHA, cortada: false, linhas: true, naFaixa: true, naJanela: true }, idioma);
      await p.captura(`faixa-app-falhou-760x520-${idioma}.png`);
      // A new try is one line again.
      await p.clicar('#btn-app-atualizar');
      await p.emitir('progresso', { slug: 'vantorell-app', fase: 'baixando', recebidos: 1048576, total: null });
      assert.equal((await linha(p)).linhas, 1, idioma);
    } finally {
      await p.fechar();
    }
  }
});

test('the update banner stands over every screen', async () => {
  await comPagina({ inicio: INICIO_SEM_LOGIN, app_procurar_atualizacao: { ok: { versao: '0.2.0', notas: null } } }, async (p) => {
    await p.esperarVisivel('#faixa-app');
    assert.equal(await p.tela(), 'login');
  });
});

// ---------------------------------------------------------------- queue banner and notices

test('the queue banner: names from the list, singular and plural, with and without hosts open', async () => {
  const casos = [
    [{ fila: ['nova-a'], hostsAbertos: ['AfterFX.exe'] }, { visivel: true, titulo: 'Ritmo: atualização na fila', texto: ESPERA_HOSTS, voltar: false }],
    [{ fila: ['nova-a', 'desconhecida'], hostsAbertos: [] },
      { visivel: true, titulo: 'Atualizações na fila: Ritmo, desconhecida', texto: 'Instalando…', voltar: false }],
    [{ fila: [], hostsAbertos: ['AfterFX.exe'] }, { visivel: false, titulo: '', texto: '', voltar: false }],
    [{ hostsAbertos: [] }, { visivel: false, titulo: '', texto: '', voltar: false }],
  ];
  for (const [estado, esperado] of casos) {
    await comPagina({ estado_fila: { ok: estado } }, async (p) => {
      await esperarLista(p);
      assert.deepEqual(await faixaFila(p), esperado, JSON.stringify(estado));
    });
  }
  // The queue may come before the list: the banner is drawn again with the names once the list is there.
  await comPagina({ listar: { pendente: true }, estado_fila: { ok: { fila: ['nova-a'], hostsAbertos: [] } } }, async (p) => {
    await p.esperarTexto('#faixa-fila-titulo', 'nova-a: atualização na fila');
    await p.definir('listar', respostasCompletas().listar);
    await p.responder('listar', respostasCompletas().listar);
    await p.esperarTexto('#faixa-fila-titulo', 'Ritmo: atualização na fila');
  });
  // The "fila" event redraws, and an empty queue hides the banner.
  await comPagina({}, async (p) => {
    await esperarLista(p);
    await p.emitir('fila', { fila: ['nova-b'], hostsAbertos: ['Adobe Premiere Pro 2025'] });
    assert.deepEqual(await faixaFila(p), { visivel: true, titulo: 'Paleta: atualização na fila', texto: ESPERA_HOSTS, voltar: false });
    await p.emitir('fila', { fila: [], hostsAbertos: [] });
    assert.equal((await faixaFila(p)).visivel, false);
    // An unknown payload is ignored.
    for (const lixo of [null, 'x', 3, []]) {
      await p.emitir('fila', lixo);
    }
    assert.equal((await faixaFila(p)).visivel, false);
  });
});

test('two notices: the first shows, "Ok" shows the second, the next "Ok" asks for the queue', async () => {
  const avisos = { seq: [{ ok: [
    { slug: 'nova-a', texto: 'A versão nova não abriu no Premiere.', tipo: 'sem_batimento' },
    { slug: 'em-dia', texto: 'A versão anterior voltou.', tipo: 'voltou' },
  ] }, { ok: [] }] };
  const fila = { seq: [{ ok: { fila: [], hostsAbertos: [] } }, { ok: { fila: ['nova-b'], hostsAbertos: [] } }] };
  await comPagina({ avisos_pendentes: avisos, estado_fila: fila }, async (p) => {
    await esperarLista(p);
    assert.deepEqual(await faixaFila(p), { visivel: true, titulo: 'Ritmo', texto: 'A versão nova não abriu no Premiere.', voltar: true });
    await p.clicar('#btn-fila-ok');
    assert.deepEqual(await faixaFila(p), { visivel: true, titulo: 'Marcador', texto: 'A versão anterior voltou.', voltar: false });
    await p.clicar('#btn-fila-ok');
    await p.esperar(() => window.__casca.chamadas.filter((c) => c.comando === 'estado_fila').length === 2);
    await p.esperarTexto('#faixa-fila-titulo', 'Paleta: atualização na fila');
    // Once nothing is queued, "Ok" hides it.
    await p.definir('estado_fila', { ok: { fila: [], hostsAbertos: [] } });
    await p.clicar('#btn-fila-ok');
    await p.esperar(() => document.getElementById('faixa-fila').hidden);
  });
});

test('a new batch of notices replaces the open one; "fila" while a notice is open only keeps the state', async () => {
  const primeiro = [{ slug: 'nova-a', texto: 'primeiro', tipo: 'sem_batimento' }];
  const lote = [{ slug: 'nova-b', texto: 'segundo', tipo: 'falhou_voltar' }, { slug: 'em-dia', texto: 'terceiro', tipo: 'voltou' }];
  await comPagina({ avisos_pendentes: { seq: [{ ok: primeiro }, { ok: lote }] } }, async (p) => {
    await esperarLista(p);
    assert.equal((await faixaFila(p)).texto, 'primeiro');
    await p.emitir('fila', { fila: ['nova-a'], hostsAbertos: [] });
    assert.deepEqual(await faixaFila(p), { visivel: true, titulo: 'Ritmo', texto: 'primeiro', voltar: true });
    await p.emitir('avisos');
    await p.esperarTexto('#faixa-fila-texto', 'segundo');
    assert.deepEqual(await faixaFila(p), { visivel: true, titulo: 'Paleta', texto: 'segundo', voltar: false });
    await p.clicar('#btn-fila-ok');
    assert.equal((await faixaFila(p)).texto, 'terceiro');
  });
});

test('"Voltar versão": success shows the rolled-back text without the button and reloads; failure keeps the notice', async () => {
  const avisos = { ok: [{ slug: 'nova-a', texto: 'A versão nova não abriu.', tipo: 'sem_batimento' }] };
  await comPagina({ avisos_pendentes: { seq: [avisos, { ok: [] }] }, voltar_versao: { pendente: true } }, async (p) => {
    await esperarLista(p);
    await p.clicar('#btn-fila-voltar');
    assert.equal(await p.avaliar(() => document.getElementById('btn-fila-voltar').disabled), true);
    await p.responder('voltar_versao', { ok: null });
    await p.esperar(() => document.getElementById('btn-fila-voltar').hidden);
    assert.deepEqual(await faixaFila(p), { visivel: true, titulo: 'Ritmo', texto: 'Versão anterior de volta. Abra o Premiere para conferir.', voltar: false });
    assert.deepEqual((await p.chamadas('voltar_versao')).map((c) => c.args), [{ slug: 'nova-a' }]);
    await esperarLista(p);
    assert.equal((await p.chamadas('listar')).length, 2);
    assert.equal(await p.avaliar(() => document.getElementById('btn-fila-voltar').disabled), false);
  });
  await comPagina({ avisos_pendentes: { seq: [avisos, { ok: [] }] }, voltar_versao: { erro: { codigo: null, mensagem: 'A cópia anterior sumiu.' } } }, async (p) => {
    await esperarLista(p);
    await p.clicar('#btn-fila-voltar');
    await p.esperarTexto('#faixa-fila-texto', 'A cópia anterior sumiu.');
    assert.deepEqual(await faixaFila(p), { visivel: true, titulo: 'Ritmo', texto: 'A cópia anterior sumiu.', voltar: true });
    assert.equal(await p.avaliar(() => document.getElementById('btn-fila-voltar').disabled), false);
    assert.equal((await p.chamadas('listar')).length, 1);
  });
});

test('"fila-segura" changes the banner\'s text and not its visibility', async () => {
  await comPagina({ estado_fila: { ok: { fila: ['nova-a'], hostsAbertos: ['AfterFX.exe'] } } }, async (p) => {
    await esperarLista(p);
    await p.emitir('fila-segura', null);
    assert.deepEqual(await faixaFila(p), { visivel: true, titulo: 'Ritmo: atualização na fila',
      texto: 'O app ficou minimizado esperando o Premiere fechar.', voltar: false });
  });
  await comPagina({}, async (p) => {
    await esperarLista(p);
    await p.emitir('fila-segura', null);
    assert.equal((await faixaFila(p)).visivel, false);
  });
});

// ---------------------------------------------------------------- events that reload

test('"fila-resultado": a failure on its card; a success on its card and a reload', async () => {
  await comPagina({}, async (p) => {
    await esperarLista(p);
    await p.emitir('fila-resultado', { slug: 'nova-a', versao: null, erro: 'Feche o Premiere.' });
    assert.deepEqual(await progresso(p, 'nova-a'), { largura: '0%', texto: 'Feche o Premiere.', falhou: true });
    assert.equal((await p.chamadas('listar')).length, 1);
    await p.definir('listar', { pendente: true });
    await p.emitir('fila-resultado', { slug: 'nova-b', versao: '3.1.0', erro: null });
    assert.equal((await progresso(p, 'nova-b')).texto, 'Versão 3.1.0 instalada. Abra o Premiere ou o After Effects para usar.');
    assert.equal((await p.chamadas('listar')).length, 2);
    await p.responder('listar', respostasCompletas().listar);
    // Unknown payloads are ignored.
    for (const lixo of [null, 'x', { slug: 5 }]) {
      await p.emitir('fila-resultado', lixo);
    }
  });
});

test('"avisos" and "fila-resultado" reload only while the main screen is shown', async () => {
  const consultar = { ok: { estado: 'pendente' } };
  const iniciarLogin = { ok: { codigo: 'AB', url: 'https://site.example/l', intervalo: 5, expiraEm: 600 } };
  await comPagina({
    inicio: INICIO_SEM_LOGIN, login_site_iniciar: iniciarLogin, login_site_consultar: consultar,
    listar: lista([], { logado: false }),
    avisos_pendentes: { seq: [{ ok: [] }, { ok: [{ slug: 'x', texto: 'aviso', tipo: 'voltou' }] }] },
  }, async (p) => {
    await p.esperarTela('login');
    await p.clicar('#btn-entrar');
    await p.esperarVisivel('#login-espera');
    await p.emitir('avisos');
    await p.emitir('fila-resultado', { slug: 'x', versao: '1.0.0', erro: null });
    // The notice shows, the sign-in wait goes on, nothing was loaded.
    await p.esperarTexto('#faixa-fila-texto', 'aviso');
    assert.equal((await p.chamadas('listar')).length, 0);
    assert.ok(await p.visivel('#login-espera'));
    await p.passar(5000);
    assert.equal((await p.chamadas('login_site_consultar')).length, 1);
  });
});

// ---------------------------------------------------------------- diagnostics

test('the diagnostics dialog collects the report, or shows the failure', async () => {
  await comPagina({ diagnostico: { pendente: true } }, async (p) => {
    await esperarLista(p);
    await p.clicar('#btn-diagnostico');
    assert.ok(await p.avaliar(() => document.getElementById('dlg-diagnostico').open));
    assert.equal(await p.avaliar(() => document.getElementById('txt-diagnostico').value), 'Coletando…');
    await p.responder('diagnostico', { ok: 'Vantorell App 0.1.5\nmacOS 14.1\n<script>x</script>' });
    await p.esperar(() => document.getElementById('txt-diagnostico').value.startsWith('Vantorell'));
    assert.equal(await p.avaliar(() => document.getElementById('txt-diagnostico').value),
      'Vantorell App 0.1.5\nmacOS 14.1\n<script>x</script>');
    await p.clicar('#dlg-diagnostico [data-fechar]');
    assert.equal(await p.avaliar(() => document.getElementById('dlg-diagnostico').open), false);
  });
  await comPagina({ diagnostico: { erro: { codigo: null, mensagem: 'Não deu para montar o relatório.' } } }, async (p) => {
    await esperarLista(p);
    await p.clicar('#btn-diagnostico');
    await p.esperar(() => document.getElementById('txt-diagnostico').value === 'Não deu para montar o relatório.');
  });
});

test('"Copiar": the clipboard, or the copy command when it is refused; "Copiado" for 1.5 s only after a real copy', async () => {
  const RELATORIO = 'relatório\nlinha 2';
  const casos = [
    { area: 'ok', copiar: 'ok', copiou: [{ por: 'area', texto: RELATORIO }] },
    { area: 'recusa', copiar: 'ok', copiou: [{ por: 'comando', texto: RELATORIO }] },
    { area: 'ausente', copiar: 'ok', copiou: [{ por: 'comando', texto: RELATORIO }] },
    { area: 'recusa', copiar: 'falha', copiou: [] },
  ];
  for (const caso of casos) {
    await comPagina({ diagnostico: { ok: RELATORIO } }, async (p) => {
      await esperarLista(p);
      await p.clicar('#btn-diagnostico');
      await p.esperar((r) => document.getElementById('txt-diagnostico').value === r, RELATORIO);
      await p.clicar('#btn-copiar');
      await p.esperar(() => window.__casca.copiados.length > 0 || document.activeElement.id === 'txt-diagnostico');
      assert.deepEqual(await p.avaliar(() => window.__casca.copiados), caso.copiou, JSON.stringify(caso));
      if (caso.copiou.length > 0) {
        assert.equal(await p.texto('#btn-copiar'), 'Copiado');
        await p.passar(1499);
        assert.equal(await p.texto('#btn-copiar'), 'Copiado');
        await p.passar(1);
        assert.equal(await p.texto('#btn-copiar'), 'Copiar');
      } else {
        // Nothing copied: the text stays, and the report is left selected for a manual copy.
        assert.equal(await p.texto('#btn-copiar'), 'Copiar');
        assert.deepEqual(await p.avaliar(() => {
          const a = document.getElementById('txt-diagnostico');
          return [document.activeElement === a, a.selectionStart, a.selectionEnd];
        }), [true, 0, RELATORIO.length]);
      }
    }, { area: caso.area, copiar: caso.copiar });
  }
});
