// At the window's minimum size, every screen keeps its texts and controls within reach with
// no banner, the update banner, the queue banner or both: each one can be scrolled to where it
// lies whole inside the window, inside its own scrolling box, and under no banner or the
// window strip. Measured by the browser's own layout.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrir, abrirNavegador } from './apoio/bancada.mjs';
import { esperarLista } from './apoio/leitura.mjs';
import { INICIO_OFFLINE, INICIO_SEM_LOGIN, lista, respostasCompletas } from './apoio/cenarios.mjs';

let navegador;
before(async () => {
  navegador = await abrirNavegador();
});
after(async () => {
  await navegador.close();
});

const LARGURA = 760;
const ALTURA = 520;
const IDIOMAS = ['pt', 'en', 'jp'];

const URL_LOGIN = 'https://site.example/pt/login/confirmar?codigo=WX7K-2P9Q&dispositivo=3f2a9c0d71e44b8e';
const NOTAS_APP = 'Instala efeitos mais rápido, corrige o login em redes lentas com proxy e mostra o progresso do download.';
const FILA = { fila: ['nova-a', 'nova-b', 'em-dia'], hostsAbertos: ['Adobe Premiere Pro.exe', 'AfterFX.exe'] };
const RELATORIO = Array.from({ length: 60 }, (_, i) => `linha ${i + 1} do relatório`).join('\n');

// Everything a user reads or presses, on the screen shown, in an open dialog and in the banners,
// that cannot be brought whole into view clear of the banners and the strip.
function foraDeAlcance(p) {
  return p.avaliar(() => {
    const SELETORES = [
      'button', 'textarea', 'h1', 'h2', 'p', '.marca-grande', '.codigo-caixa', '.esperando', '.versao',
      '#resumo', '#aviso-host', '.abas', '.grupo-titulo', '.ext-nome', '.ext-resumo', '.ext-sub',
      '.progresso-texto', '.vazio', '#faixa-app-titulo', '#faixa-app-notas', '#faixa-fila-titulo',
      '#faixa-fila-texto',
    ].join(', ');
    const folga = 0.5;
    const vw = document.documentElement.clientWidth;
    const vh = document.documentElement.clientHeight;
    const cobre = (a, b) => a.left < b.right - folga && b.left < a.right - folga &&
      a.top < b.bottom - folga && b.top < a.bottom - folga;
    const dentro = (a, b) => a.left >= b.left - folga && a.right <= b.right + folga &&
      a.top >= b.top - folga && a.bottom <= b.bottom + folga;
    const janela = { left: 0, top: 0, right: vw, bottom: vh };
    const barreiras = [...document.querySelectorAll('.barra-janela, .faixa-app')]
      .filter((e) => e.getClientRects().length > 0);
    const dialogo = document.querySelector('dialog[open]');
    const problemas = [];
    for (const e of document.querySelectorAll(SELETORES)) {
      if (e.getClientRects().length === 0 || (e.tagName !== 'BUTTON' && e.textContent.trim() === '')) {
        continue;
      }
      // With a modal dialog open, only the dialog can be reached, and nothing covers it.
      if (dialogo !== null && !dialogo.contains(e)) {
        continue;
      }
      const r = e.getBoundingClientRect();
      const caixaRolagem = dialogo !== null ? dialogo : e.closest('.tela');
      const sobre = dialogo !== null ? [] : barreiras.filter((b) => !b.contains(e));
      const obstaculos = sobre.map((b) => b.getBoundingClientRect());
      let area = janela;
      let maximo = 0;
      let agora = 0;
      if (caixaRolagem !== null) {
        const c = caixaRolagem.getBoundingClientRect();
        const topo = c.top + caixaRolagem.clientTop;
        const esquerda = c.left + caixaRolagem.clientLeft;
        area = {
          left: Math.max(0, esquerda), top: Math.max(0, topo),
          right: Math.min(vw, esquerda + caixaRolagem.clientWidth),
          bottom: Math.min(vh, topo + caixaRolagem.clientHeight),
        };
        maximo = caixaRolagem.scrollHeight - caixaRolagem.clientHeight;
        agora = caixaRolagem.scrollTop;
      }
      let alcancavel = false;
      for (let t = 0; t <= Math.max(0, maximo) && !alcancavel; t += 1) {
        const d = agora - t;
        const aqui = { left: r.left, right: r.right, top: r.top + d, bottom: r.bottom + d };
        alcancavel = dentro(aqui, area) && !obstaculos.some((o) => cobre(aqui, o));
      }
      if (!alcancavel) {
        const nome = e.id ? '#' + e.id : e.tagName.toLowerCase() + (e.className ? '.' + e.className.split(' ').join('.') : '');
        problemas.push(nome + ' "' + e.textContent.trim().slice(0, 50) + '"');
      }
    }
    return problemas;
  });
}

const AVISOS = [
  {
    slug: 'nova-b', tipo: 'sem_batimento',
    texto: 'A versão 3.1.0 foi instalada, mas o painel ainda não abriu. Se ele aparece vazio no Premiere, use Voltar versão.',
  },
  {
    slug: 'nova-a', tipo: 'falhou_voltar',
    texto: 'A versão 1.2.0 não abriu nesta máquina, e não deu para voltar a anterior (Não deu para mover a pasta ' +
      '/Users/ana/Library/Application Support/Adobe/CEP/extensions/com.vantorell.ritmo de volta: Operation not ' +
      'permitted; a cópia anterior continua guardada em /Users/ana/Library/Caches/Vantorell/App/anteriores). ' +
      'Reinstale pelo app.',
  },
];

// The banner states, in an order each one can be reached from the one before: the queue banner
// shows the queue, a notice with its roll-back button, or a long notice that wraps over lines.
const FAIXAS = [
  ['atualização', ['faixa-app'], async () => {}],
  ['atualização e fila', ['faixa-app', 'faixa-fila'], async (p) => {
    await p.definir('estado_fila', { ok: FILA });
    await p.emitir('fila', FILA);
  }],
  ['atualização e aviso', ['faixa-app', 'faixa-fila'], async (p) => {
    await p.definir('avisos_pendentes', { ok: AVISOS });
    await p.emitir('avisos');
    await p.esperarVisivel('#btn-fila-voltar');
    // The notices also reload the list.
    if ((await p.tela()) === 'app') {
      await esperarLista(p);
    }
  }],
  ['aviso', ['faixa-fila'], async (p) => {
    await p.clicar('#btn-app-depois');
  }],
  ['aviso longo', ['faixa-fila'], async (p) => {
    await p.clicar('#btn-fila-ok');
    await p.esperarTexto('#faixa-fila-texto', AVISOS[1].texto);
  }],
  ['fila', ['faixa-fila'], async (p) => {
    await p.clicar('#btn-fila-ok');
    await p.esperar(() => document.getElementById('btn-fila-voltar').hidden &&
      document.getElementById('faixa-fila-titulo').textContent !== '');
  }],
  ['nenhuma', [], async (p) => {
    await p.emitir('fila', { fila: [], hostsAbertos: [] });
  }],
];

const faixasVisiveis = (p) =>
  p.avaliar(() => ['faixa-app', 'faixa-fila'].filter((id) => !document.getElementById(id).hidden));

// Each screen: the answers it starts with, how it is brought to the state measured, and what is
// opened before each measurement and closed after it (a dialog, the account menu).
const TELAS = [
  {
    nome: 'entrada, com a mensagem de erro',
    respostas: { inicio: INICIO_SEM_LOGIN, login_site_iniciar: { erro: { codigo: 'network', mensagem: 'Não deu para falar com o site. Confira a internet e tente de novo.' } } },
    preparar: async (p) => {
      await p.esperarTela('login');
      await p.clicar('#btn-entrar');
      await p.esperarVisivel('#erro-login');
    },
  },
  {
    nome: 'entrada, esperando o navegador que não abriu',
    respostas: {
      inicio: INICIO_SEM_LOGIN,
      login_site_iniciar: { ok: { codigo: 'WX7K-2P9Q', url: URL_LOGIN, intervalo: 5, expiraEm: 900 } },
      login_site_consultar: { pendente: true },
    },
    opcoes: { abrirUrl: 'falha' },
    preparar: async (p) => {
      await p.esperarTela('login');
      await p.clicar('#btn-entrar');
      await p.esperar((u) => document.getElementById('login-status').textContent.includes(u), URL_LOGIN);
    },
  },
  {
    nome: 'sem conexão',
    respostas: { inicio: INICIO_OFFLINE },
    preparar: (p) => p.esperarTela('offline'),
  },
  {
    nome: 'principal, lista completa com o menu da conta aberto',
    respostas: {
      listar: { ok: { ...respostasCompletas().listar.ok, semCatalogo: true, hostsAbertos: ['Adobe Premiere Pro.exe', 'AfterFX.exe'] } },
      listar_efeitos: { erro: { codigo: null, mensagem: 'A lista de efeitos não respondeu.' } },
      instalar: { erro: { codigo: 'host_aberto', mensagem: 'Feche o Premiere Pro e o After Effects para instalar.' } },
    },
    preparar: async (p) => {
      await esperarLista(p);
      await p.clicarSobBanner('[data-slug="para-instalar"] .ext-acoes .primario');
      await p.passar(900);
      await p.esperar(() => document.querySelector('.progresso-texto.falhou') !== null);
    },
    // A click anywhere closes the menu, so it is opened again for each measurement.
    antes: async (p) => {
      if (!(await p.visivel('#menu-conta'))) {
        await p.clicarSobBanner('#btn-conta');
      }
    },
  },
  {
    nome: 'principal, vazia',
    respostas: { listar: lista([]), listar_efeitos: { ok: [] } },
    preparar: (p) => esperarLista(p),
  },
  {
    nome: 'diálogo de diagnóstico',
    respostas: { diagnostico: { ok: RELATORIO } },
    preparar: (p) => esperarLista(p),
    antes: async (p) => {
      await p.clicarSobBanner('#btn-diagnostico');
      await p.esperar((r) => document.getElementById('txt-diagnostico').value === r, RELATORIO);
    },
    depois: (p) => p.clicar('#dlg-diagnostico [data-fechar]'),
  },
  {
    nome: 'diálogo de confirmação',
    respostas: {},
    preparar: (p) => esperarLista(p),
    antes: (p) => p.clicarSobBanner('[data-slug="fora-comum"] .ext-acoes .primario'),
    depois: (p) => p.clicar('#dlg-confirmar [data-fechar]'),
  },
];

for (const tela of TELAS) {
  test(`${LARGURA}x${ALTURA}, ${tela.nome}: everything within reach with every banner`, async () => {
    const falhas = {};
    for (const idioma of IDIOMAS) {
      const p = await abrir(navegador, {
        ...tela.opcoes, idioma, largura: LARGURA, altura: ALTURA,
        respostas: respostasCompletas({
          app_procurar_atualizacao: { ok: { versao: '0.2.0', notas: NOTAS_APP } },
          ...tela.respostas,
        }),
      });
      try {
        await p.esperarVisivel('#faixa-app');
        await tela.preparar(p);
        for (const [faixas, visiveis, mudar] of FAIXAS) {
          await mudar(p);
          assert.deepEqual(await faixasVisiveis(p), visiveis, faixas);
          if (tela.antes) {
            await tela.antes(p);
          }
          const fora = await foraDeAlcance(p);
          if (fora.length > 0) {
            falhas[`${idioma}, ${faixas}`] = fora;
          }
          if (tela.depois) {
            await tela.depois(p);
          }
        }
      } finally {
        await p.fechar();
      }
    }
    assert.deepEqual(falhas, {});
  });
}
