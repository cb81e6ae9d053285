// Screenshots of every screen in the three languages, at the window's default and minimum
// sizes, saved under build/artefatos/ to be looked at; and no text cut inside its control.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrir, abrirNavegador } from './apoio/bancada.mjs';
import { esperarLista } from './apoio/leitura.mjs';
import { INICIO_OFFLINE, INICIO_SEM_LOGIN, respostasCompletas } from './apoio/cenarios.mjs';

let navegador;
before(async () => {
  navegador = await abrirNavegador();
});
after(async () => {
  await navegador.close();
});

const IDIOMAS = ['pt', 'en', 'jp'];
const TAMANHOS = [[980, 680], [760, 520]];

// Controls and short labels whose text does not fit their box (ellipsis-cut lines excepted).
function textosCortados(p) {
  return p.avaliar(() => {
    const seletores = 'button, .selo, .aba, h1, h2, .grupo-titulo, .grupo-nome, .contagem, .ext-nome .nome, .marca-grande, .codigo, .observacao, .ext-sub, .progresso-texto';
    return [...document.querySelectorAll(seletores)]
      .filter((e) => e.offsetParent !== null || e.closest('dialog[open]'))
      .filter((e) => !e.closest('.chip-email') && e.id !== 'faixa-app-notas')
      .filter((e) => e.getClientRects().length > 0)
      .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)
      .filter((e) => getComputedStyle(e).overflow !== 'visible' || e.tagName === 'BUTTON')
      .map((e) => (e.id || e.className || e.tagName) + ': ' + e.textContent.trim().slice(0, 60));
  });
}

async function conferirECapturar(p, nome) {
  assert.deepEqual(await textosCortados(p), [], nome);
  await p.captura(nome + '.png');
}

test('main screen with a full list, at the default and the minimum size, in every language', async () => {
  for (const idioma of IDIOMAS) {
    for (const [largura, altura] of TAMANHOS) {
      const respostas = respostasCompletas({
        estado_fila: { ok: { fila: ['nova-a'], hostsAbertos: ['Adobe Premiere Pro 2025'] } },
        listar: { ok: { ...respostasCompletas().listar.ok, hostsAbertos: ['Adobe Premiere Pro 2025', 'After Effects 2025'] } },
        app_procurar_atualizacao: { ok: { versao: '0.2.0', notas: 'Instala efeitos mais rápido e corrige o login em redes lentas com proxy.' } },
      });
      const p = await abrir(navegador, { idioma, largura, altura, respostas });
      try {
        await esperarLista(p);
        await p.esperarVisivel('#faixa-app');
        const nome = `principal-${largura}x${altura}-${idioma}`;
        await conferirECapturar(p, nome);
        // The rest of the list, scrolled inside the main screen.
        const passos = await p.avaliar(() => {
          const t = document.getElementById('tela-app');
          return Math.ceil((t.scrollHeight - t.clientHeight) / (t.clientHeight * 0.8));
        });
        for (let i = 1; i <= passos; i++) {
          await p.avaliar((n) => {
            const t = document.getElementById('tela-app');
            t.scrollTop = n * t.clientHeight * 0.8;
          }, i);
          await p.captura(`${nome}-rolada-${i}.png`);
        }
        // The notes of an update, opened.
        await p.avaliar(() => {
          document.querySelector('[data-slug="nova-a"] details').open = true;
          document.querySelector('[data-slug="nova-a"]').scrollIntoView();
        });
        await p.captura(`${nome}-notas.png`);
      } finally {
        await p.fechar();
      }
    }
  }
});

test('sign-in screen (both steps) and the no-connection screen, in every language', async () => {
  for (const idioma of IDIOMAS) {
    for (const [largura, altura] of TAMANHOS) {
      const p = await abrir(navegador, {
        idioma, largura, altura,
        respostas: respostasCompletas({
          inicio: INICIO_SEM_LOGIN,
          login_site_iniciar: { ok: { codigo: 'WX7K-2P9Q', url: 'https://site.example/login/confirmar?codigo=WX7K-2P9Q', intervalo: 5, expiraEm: 900 } },
          login_site_consultar: { ok: { estado: 'pendente' } },
        }),
      });
      try {
        await p.esperarTela('login');
        await conferirECapturar(p, `login-${largura}x${altura}-${idioma}`);
        await p.clicar('#btn-entrar');
        await p.esperarVisivel('#login-espera');
        await conferirECapturar(p, `login-codigo-${largura}x${altura}-${idioma}`);
      } finally {
        await p.fechar();
      }
      const q = await abrir(navegador, { idioma, largura, altura, respostas: respostasCompletas({ inicio: INICIO_OFFLINE }) });
      try {
        await q.esperarTela('offline');
        await conferirECapturar(q, `offline-${largura}x${altura}-${idioma}`);
      } finally {
        await q.fechar();
      }
    }
  }
});

test('a card in progress, a failed card, the queue notice, and the two dialogs', async () => {
  for (const idioma of IDIOMAS) {
    const p = await abrir(navegador, {
      idioma,
      respostas: respostasCompletas({
        instalar: { pendente: true },
        avisos_pendentes: { ok: [{ slug: 'nova-b', texto: 'A versão nova não abriu no Premiere depois da troca. Dá para voltar à anterior.', tipo: 'sem_batimento' }] },
        diagnostico: { ok: 'Vantorell App 0.1.5\nSistema: macOS 14.4 (x86_64)\nPremiere Pro 2025: 25.1\nAfter Effects 2025: 25.1\n\nExtensões\n  com.vantorell.ritmo 1.0.0 (usuario, assinada)\n  com.vantorell.paleta 3.0.0 (usuario, assinada)\n' },
      }),
    });
    try {
      await esperarLista(p);
      await p.avaliar(() => document.querySelector('[data-slug="nova-a"]').scrollIntoView({ block: 'center' }));
      await p.clicar('[data-slug="nova-a"] .ext-acoes .primario');
      await p.emitir('progresso', { slug: 'nova-a', fase: 'baixando', recebidos: 5452595, total: 12582912 });
      await conferirECapturar(p, `cartao-progresso-${idioma}`);
      await p.responder('instalar', { erro: { codigo: 'host_aberto', mensagem: 'Feche o Premiere Pro e o After Effects para instalar.' } });
      await p.passar(900);
      await conferirECapturar(p, `cartao-falhou-${idioma}`);
      await p.clicar('#btn-diagnostico');
      await p.esperar(() => document.getElementById('txt-diagnostico').value.startsWith('Vantorell'));
      await conferirECapturar(p, `diagnostico-${idioma}`);
      await p.clicar('#dlg-diagnostico [data-fechar]');
      await p.clicar('[data-slug="fora-comum"] .ext-acoes .primario');
      await conferirECapturar(p, `confirmar-migrar-${idioma}`);
      await p.clicar('#dlg-confirmar [data-fechar]');
    } finally {
      await p.fechar();
    }
  }
});
