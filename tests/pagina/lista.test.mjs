// The main screen's list: groups, every card state, summary, host warning, tabs and reloads.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrir, abrirNavegador } from './apoio/bancada.mjs';
import { cartao, esperarLista, gruposDesenhados } from './apoio/leitura.mjs';
import {
  copia, efeito, item, ITENS_COMPLETOS, lista, respostasCompletas,
} from './apoio/cenarios.mjs';

let navegador;
before(async () => {
  navegador = await abrirNavegador();
});
after(async () => {
  await navegador.close();
});

async function comLista(respostas, corpo, opcoes = {}) {
  const p = await abrir(navegador, { ...opcoes, respostas: respostasCompletas(respostas) });
  try {
    await esperarLista(p);
    await corpo(p);
  } finally {
    await p.fechar();
  }
}

const MIGRAR_COMUM_MAC = 'Instalada por outro instalador, para todos os usuários do Mac: assim ela não se atualiza sozinha. ' +
  'Migrar instala a versão oficial pelo app e guarda a cópia antiga; licença e preferências continuam. ' +
  'O Mac pede a senha de administrador.';
const SEM_ASSINATURA = 'Esta cópia não tem a assinatura oficial e só abre com o modo de desenvolvedor da Adobe ligado. ' +
  'Migrar instala a versão oficial pelo app e guarda a cópia antiga; licença e preferências continuam.';
const NAO_PRONTA_MAC = 'Ainda não está pronta para o Mac. Quando estiver, aparece aqui para instalar.';
const PASTA_PLUGINS = 'Vai para a pasta de plug-ins da Adobe, que vale para o Premiere e o After Effects: o Windows pede permissão de administrador.';
const PREMIERE = ['Roda no Premiere Pro', 'Premiere Pro'];
const AFTER = ['Roda no After Effects', 'After Effects'];

test('the full list: groups in order, with their counts, lines and actions', async () => {
  await comLista({}, async (p) => {
    assert.deepEqual(await gruposDesenhados(p), [
      { titulo: 'Instaladas por fora do app', novidades: true, contagem: '2', acao: 'Migrar todas',
        texto: 'Migre para o app cuidar delas: instalação oficial, atualização automática e nada duplicado no Premiere.',
        cartoes: ['fora-comum', 'sem-assinatura'] },
      { titulo: 'Atualizações disponíveis', novidades: true, contagem: '2', acao: 'Atualizar tudo', texto: null,
        cartoes: ['nova-a', 'nova-b'] },
      { titulo: 'Instaladas', novidades: false, contagem: '4', acao: null, texto: null,
        cartoes: ['em-dia', 'dev-link', 'com-antigas', 'so-windows-instalada'] },
      { titulo: 'Disponíveis para instalar', novidades: false, contagem: '2', acao: null, texto: null,
        cartoes: ['para-instalar', 'sem-versao'] },
      { titulo: 'Efeitos e transições', novidades: false, contagem: '3', acao: 'Instalar todos (2)',
        texto: 'Plug-ins nativos e grátis para o Premiere e o After Effects. Uma permissão de administrador instala todos de uma vez.',
        cartoes: ['quarvelo', 'brilho', 'grao'] },
      { titulo: 'Ainda não disponíveis no Mac', novidades: false, contagem: '3', acao: null,
        texto: 'Funcionam no Windows. Cada uma chega ao Mac quando for testada nele.',
        cartoes: ['so-windows', 'sem-suporte', 'so-windows-efeito'] },
    ]);
    assert.equal(await p.texto('#resumo'), '3 atualizações esperando · 2 para migrar · 10 no computador');
    assert.ok(!(await p.visivel('#aviso-host')));
  });
});

test('every card state: badges, version line, hosts, buttons, notes and observations', async () => {
  const esperado = {
    'fora-comum': { novidade: false, nome: 'Cortex Comum', selos: [], resumo: 'Instalada por outro instalador.',
      sub: 'Versão 2.0.0, instalada por fora do app', hosts: [PREMIERE], botoes: ['Migrar para o app'], mudancas: null,
      obs: [MIGRAR_COMUM_MAC] },
    'sem-assinatura': { novidade: false, nome: 'Legenda Crua', selos: ['Em dia'], resumo: null, sub: 'Versão 1.4.0',
      hosts: [PREMIERE, AFTER], botoes: ['Migrar para o app', 'Desinstalar'], mudancas: null, obs: [SEM_ASSINATURA] },
    'nova-a': { novidade: true, nome: 'Ritmo', selos: ['Nova versão'], resumo: 'Cortes no ritmo da música.',
      sub: '1.0.0 → 1.2.0', hosts: [PREMIERE], botoes: ['Atualizar', 'Desinstalar'],
      mudancas: 'Versão 1.2.0\nCortes mais rápidos.\n\nVersão 1.1.0\n(sem notas)', obs: [] },
    'em-dia': { novidade: false, nome: 'Marcador', selos: ['Em dia'], resumo: 'Marcadores a partir do roteiro.',
      sub: 'Versão 2.0.0', hosts: [PREMIERE, AFTER], botoes: ['Desinstalar'], mudancas: null, obs: [] },
    'dev-link': { novidade: false, nome: 'Oficina', selos: [], resumo: null, sub: 'Versão 0.9.0desenvolvimento',
      hosts: [PREMIERE], botoes: [], mudancas: null,
      obs: ['Instalação de desenvolvimento (link): o app não mexe nela.'] },
    'com-antigas': { novidade: false, nome: 'Arquivo Velho', selos: ['Em dia'], resumo: null, sub: 'Versão 1.0.0',
      hosts: [PREMIERE], botoes: ['Desinstalar'], mudancas: null,
      obs: ['A versão antiga (do Google Drive) também está instalada e aparece duplicada no Premiere. Desinstalar tira as duas.'] },
    'para-instalar': { novidade: false, nome: 'Narrador', selos: [], resumo: 'Narração automática.',
      sub: 'Versão 1.3.0 disponível', hosts: [PREMIERE], botoes: ['Instalar'], mudancas: null, obs: [] },
    'sem-versao': { novidade: false, nome: 'Futuro', selos: [], resumo: null, sub: 'Sem versão publicada ainda',
      hosts: [PREMIERE], botoes: [], mudancas: null, obs: [] },
    'so-windows-instalada': { novidade: false, nome: 'Ponte', selos: ['Em dia', 'Só Windows'], resumo: null,
      sub: 'Versão 1.0.0', hosts: [PREMIERE], botoes: ['Desinstalar'], mudancas: null, obs: [NAO_PRONTA_MAC] },
    'so-windows': { novidade: false, nome: 'Janela Velha', selos: ['Só Windows'], resumo: null,
      sub: 'Versão 1.0.0 disponível', hosts: [PREMIERE], botoes: [], mudancas: null, obs: [NAO_PRONTA_MAC] },
    'sem-suporte': { novidade: false, nome: 'Cápsula', selos: ['Sem suporte no Mac'], resumo: null,
      sub: 'Versão 1.0.0 disponível', hosts: [PREMIERE], botoes: [], mudancas: null,
      obs: ['Ainda não tem suporte para o Mac. Por enquanto, só funciona no Windows.'] },
    quarvelo: { novidade: false, nome: 'Quarvelo', selos: ['Transições'], resumo: 'Transições de corte.',
      sub: 'Versão 1.0.0 disponível', hosts: [PREMIERE, AFTER], botoes: ['Instalar'], mudancas: null, obs: [PASTA_PLUGINS] },
    brilho: { novidade: false, nome: 'Brilho Suave', selos: ['Em dia', 'Efeito'], resumo: null, sub: 'Versão 1.0.0',
      hosts: [PREMIERE, AFTER], botoes: ['Desinstalar'], mudancas: null, obs: [] },
    grao: { novidade: true, nome: 'Grão', selos: ['Nova versão', 'Efeito'], resumo: null, sub: '1.0.0 → 1.1.0',
      hosts: [PREMIERE, AFTER], botoes: ['Atualizar', 'Desinstalar'], mudancas: 'Versão 1.1.0\nGrão mais fino.',
      obs: [PASTA_PLUGINS] },
    'so-windows-efeito': { novidade: false, nome: 'Névoa', selos: ['Efeito', 'Só Windows'], resumo: null,
      sub: 'Versão 1.0.0 disponível', hosts: [PREMIERE, AFTER], botoes: [], mudancas: null, obs: [NAO_PRONTA_MAC] },
  };
  await comLista({}, async (p) => {
    for (const [slug, cartaoEsperado] of Object.entries(esperado)) {
      assert.deepEqual(await cartao(p, slug), cartaoEsperado, slug);
    }
    // Icons come from the icon table by kind: the transitions pack, an effect, an extension.
    const icones = await p.avaliar(() => {
      const de = (slug) => document.querySelector('[data-slug="' + slug + '"] .icone svg').outerHTML;
      return {
        quarvelo: de('quarvelo') === iconeDe({ slug: 'quarvelo', efeito: true, transicao: true }).outerHTML,
        brilho: de('brilho') === iconeDe({ slug: 'brilho', efeito: true, transicao: false }).outerHTML,
        ritmo: de('nova-a') === iconeDe({ slug: 'nova-a' }).outerHTML,
        titulo: document.querySelector('[data-slug="nova-a"] .icone').getAttribute('title'),
      };
    });
    assert.deepEqual(icones, { quarvelo: true, brilho: true, ritmo: true, titulo: 'Ritmo' });
    // The change notes start collapsed.
    assert.equal(await p.avaliar(() => document.querySelector('[data-slug="nova-a"] details').open), false);
  });
});

test('on the other system the system-dependent texts are the other system\'s', async () => {
  await comLista({}, async (p) => {
    const grupos = await gruposDesenhados(p);
    assert.equal(grupos.at(-1).titulo, 'Ainda não disponíveis no Windows');
    assert.equal(grupos.at(-1).texto, 'Funcionam no Mac. Cada uma chega ao Windows quando for testada nele.');
    const fora = await cartao(p, 'fora-comum');
    assert.deepEqual(fora.obs, ['Instalada por outro instalador, para todos os usuários do Windows: assim ela não se atualiza sozinha. ' +
      'Migrar instala a versão oficial pelo app e guarda a cópia antiga; licença e preferências continuam. ' +
      'O Windows pede permissão de administrador.']);
    assert.deepEqual((await cartao(p, 'so-windows')).selos, ['Só Mac']);
  }, { plataforma: 'Win32' });
  // With an empty platform text the user-agent text decides.
  await comLista({}, async (p) => {
    assert.equal((await gruposDesenhados(p)).at(-1).titulo, 'Ainda não disponíveis no Windows');
  }, { plataforma: '' });
});

test('an outside copy beside the app\'s own copy, in a folder of another name', async () => {
  const itens = [item('dupla', 'Dupla', { instalada: copia('1.0.0'), outras: [copia('0.8.0', { pasta: 'Dupla velha' }),
    copia('0.1.0', { link: true })], ultima: '1.0.0' })];
  await comLista({ listar: lista(itens) }, async (p) => {
    const c = await cartao(p, 'dupla');
    assert.deepEqual(c.botoes, ['Migrar para o app', 'Desinstalar']);
    assert.deepEqual(c.obs, ['Instalada por fora do app, numa pasta com outro nome: assim ela não se atualiza sozinha. ' +
      'Ao lado da do app, o Premiere vê duas cópias. ' +
      'Migrar instala a versão oficial pelo app e guarda a cópia antiga; licença e preferências continuam.']);
    // A single item to migrate gives no group action.
    assert.equal((await gruposDesenhados(p))[0].acao, null);
  });
  // Only development links beside nothing installed: nothing to migrate, an ordinary card.
  const soLink = [item('so-link', 'Só Link', { outras: [copia('0.1.0', { link: true })], ultima: '1.0.0' })];
  await comLista({ listar: lista(soLink) }, async (p) => {
    assert.deepEqual(await cartao(p, 'so-link'), { novidade: false, nome: 'Só Link', selos: [], resumo: null,
      sub: 'Versão 1.0.0 disponível', hosts: [PREMIERE], botoes: ['Instalar'], mudancas: null, obs: [] });
  });
});

test('an uninstalled item that has only the old copy can be installed or uninstalled', async () => {
  const itens = [item('so-antiga', 'Só Antiga', { antigas: [copia('0.5.0')], ultima: '2.0.0' })];
  await comLista({ listar: lista(itens) }, async (p) => {
    const c = await cartao(p, 'so-antiga');
    assert.deepEqual(c.botoes, ['Instalar', 'Desinstalar']);
    assert.deepEqual(c.obs, ['Você tem a versão antiga (do Google Drive). Instalar põe a nova, que se atualiza sozinha, e tira a antiga.']);
  });
});

test('"Atualizar tudo" counts and acts only on the cards whose own button would act', async () => {
  const itens = [
    item('a', 'A', { instalada: copia('1.0.0'), ultima: '1.1.0', atualizacao: true }),
    item('link', 'Link', { instalada: copia('1.0.0', { link: true }), ultima: '1.1.0', atualizacao: true }),
    item('outro', 'Outro', { instalada: copia('1.0.0'), ultima: '1.1.0', atualizacao: true, nesteSistema: false }),
    item('sem-ultima', 'Sem Última', { instalada: copia('1.0.0'), ultima: null, atualizacao: true }),
    item('b', 'B', { instalada: copia('2.0.0'), ultima: '2.1.0', atualizacao: true }),
  ];
  await comLista({ listar: lista(itens), instalar: { ok: '9.9.9' } }, async (p) => {
    const grupo = (await gruposDesenhados(p))[0];
    assert.equal(grupo.titulo, 'Atualizações disponíveis');
    assert.deepEqual(grupo.cartoes, ['a', 'link', 'outro', 'sem-ultima', 'b']);
    assert.equal(grupo.acao, 'Atualizar tudo');
    for (const slug of ['link', 'outro', 'sem-ultima']) {
      assert.ok(!(await cartao(p, slug)).botoes.includes('Atualizar'), slug);
    }
    await p.clicar('.acao-grupo');
    await p.passar(900);
    assert.deepEqual((await p.chamadas('instalar')).map((c) => c.args.slug), ['a', 'b']);
  });
  // One card that would act among several updates: no group action.
  await comLista({ listar: lista(itens.slice(0, 4)) }, async (p) => {
    assert.equal((await gruposDesenhados(p))[0].acao, null);
  });
});

test('the summary line', async () => {
  const nova = (slug) => item(slug, slug, { instalada: copia('1.0.0'), ultima: '1.1.0', atualizacao: true });
  const casos = [
    // Three updates, one to migrate, five on the computer.
    [[nova('a'), nova('b'), nova('c'), item('m', 'M', { instalada: copia('1.0.0', { assinada: false }) }),
      item('i', 'I', { instalada: copia('1.0.0') })], [],
    '3 atualizações esperando · 1 para migrar · 5 no computador'],
    [[nova('a')], [], '1 atualização esperando · 1 no computador'],
    // An effect's update is pending too, and an installed effect is on the computer.
    [[], [efeito('e', 'E', { instalada: { versao: '1' }, ultima: '2', atualizacao: true }),
      efeito('f', 'F', { instalada: { versao: '1' }, ultima: '1' })], '1 atualização esperando · 2 no computador'],
    [[item('m', 'M', { outras: [copia('1.0.0')] })], [], '1 para migrar · 1 no computador'],
    [[item('i', 'I', { instalada: copia('1.0.0') }), item('j', 'J', { instalada: copia('1.0.0') })], [],
      '2 no computador, tudo em dia'],
    [[item('x', 'X')], [efeito('e', 'E')], 'Nada instalado neste computador ainda'],
    // What belongs to the other system counts nowhere.
    [[item('w', 'W', { nesteSistema: false })], [], 'Nada instalado neste computador ainda'],
  ];
  for (const [itens, efeitos, texto] of casos) {
    await comLista({ listar: lista(itens), listar_efeitos: { ok: efeitos } }, async (p) => {
      assert.equal(await p.texto('#resumo'), texto);
    });
  }
});

test('the host warning names the open programs, singular or plural', async () => {
  const casos = [
    [['Adobe Premiere Pro.exe', 'AfterFX.exe'],
      'Premiere Pro e After Effects abertos. Feche os programas da Adobe para instalar, atualizar ou desinstalar.'],
    [['Adobe Premiere Pro 2025'], 'Adobe Premiere Pro 2025 aberto. Feche os programas da Adobe para instalar, atualizar ou desinstalar.'],
    [['After Effects 2024', 'Outro.EXE'],
      'After Effects 2024 e Outro abertos. Feche os programas da Adobe para instalar, atualizar ou desinstalar.'],
  ];
  for (const [hosts, texto] of casos) {
    await comLista({ listar: lista(ITENS_COMPLETOS, { hostsAbertos: hosts }) }, async (p) => {
      assert.ok(await p.visivel('#aviso-host'));
      assert.equal(await p.texto('#aviso-host'), texto);
    });
  }
  // The warning goes away with the next load that finds no host open.
  await comLista({ listar: { seq: [lista([], { hostsAbertos: ['AfterFX.exe'] }), lista([])] } }, async (p) => {
    assert.ok(await p.visivel('#aviso-host'));
    await p.clicar('#btn-recarregar');
    await p.esperar(() => document.getElementById('aviso-host').hidden);
  });
});

test('tabs redraw from the kept answers without a native call', async () => {
  await comLista({}, async (p) => {
    const chamadasAntes = (await p.chamadas()).length;
    await p.clicar('[data-aba="extensoes"]');
    let grupos = await gruposDesenhados(p);
    assert.deepEqual(grupos.map((g) => g.titulo), ['Instaladas por fora do app', 'Atualizações disponíveis', 'Instaladas',
      'Disponíveis para instalar', 'Ainda não disponíveis no Mac']);
    assert.deepEqual(grupos.at(-1).cartoes, ['so-windows', 'sem-suporte']);
    assert.deepEqual(await p.avaliar(() => [...document.querySelectorAll('#abas .aba')].map(
      (b) => [b.dataset.aba, b.classList.contains('ativa'), b.getAttribute('aria-selected')])),
    [['tudo', false, 'false'], ['extensoes', true, 'true'], ['efeitos', false, 'false']]);
    await p.clicar('[data-aba="efeitos"]');
    grupos = await gruposDesenhados(p);
    assert.deepEqual(grupos.map((g) => g.titulo), ['Efeitos e transições', 'Ainda não disponíveis no Mac']);
    assert.deepEqual(grupos.at(-1).cartoes, ['so-windows-efeito']);
    await p.clicar('[data-aba="tudo"]');
    assert.equal((await gruposDesenhados(p)).length, 6);
    // The summary is over everything, whatever the tab.
    assert.equal(await p.texto('#resumo'), '3 atualizações esperando · 2 para migrar · 10 no computador');
    assert.equal((await p.chamadas()).length, chamadasAntes);
  });
  // With no list yet, a tab draws nothing.
  const p = await abrir(navegador, { respostas: respostasCompletas({ listar: { pendente: true } }) });
  try {
    await p.esperarTela('app');
    await p.clicar('[data-aba="efeitos"]');
    assert.equal(await p.avaliar(() => document.querySelectorAll('#lista .esqueleto').length), 3);
    assert.equal(await p.avaliar(() => document.querySelectorAll('#lista .grupo').length), 0);
  } finally {
    await p.fechar();
  }
});

test('a failing effects list: the extensions are drawn, and a note on the effects tabs', async () => {
  const erro = { erro: { codigo: null, mensagem: 'A pasta de efeitos não abriu.' } };
  await comLista({ listar_efeitos: erro }, async (p) => {
    const nota = 'Efeitos e transições: A pasta de efeitos não abriu.';
    let grupos = await gruposDesenhados(p);
    assert.ok(grupos.some((g) => g.nota === nota));
    assert.ok(!grupos.some((g) => g.titulo === 'Efeitos e transições'));
    assert.equal(grupos.find((g) => g.titulo === 'Instaladas').cartoes.length, 4);
    await p.clicar('[data-aba="extensoes"]');
    grupos = await gruposDesenhados(p);
    assert.ok(!grupos.some((g) => g.nota === nota));
    await p.clicar('[data-aba="efeitos"]');
    grupos = await gruposDesenhados(p);
    assert.ok(grupos.some((g) => g.nota === nota));
  });
});

test('a list without the site\'s catalog carries a note', async () => {
  await comLista({ listar: lista(ITENS_COMPLETOS, { semCatalogo: true }) }, async (p) => {
    const notas = (await gruposDesenhados(p)).filter((g) => g.nota !== undefined).map((g) => g.nota);
    assert.deepEqual(notas, ['A lista completa do site não respondeu: aparecem só as extensões da conta e as instaladas.']);
  });
});

test('an empty list shows the empty state, whose button opens the site', async () => {
  await comLista({ listar: lista([]), listar_efeitos: { ok: [] } }, async (p) => {
    assert.equal(await p.texto('#lista .vazio h2'), 'Nada por aqui ainda');
    assert.equal(await p.texto('#lista .vazio p'), 'Não há extensões nem efeitos para mostrar. Confira a internet e atualize a lista.');
    await p.clicar('#lista .vazio button');
    await p.esperar(() => window.__casca.abertos.length === 1);
    assert.deepEqual(await p.avaliar(() => window.__casca.abertos), ['https://site.example']);
    assert.equal(await p.texto('#resumo'), 'Nada instalado neste computador ainda');
  });
});

test('a failing list: its message in the summary, what was drawn stays', async () => {
  const falha = { erro: { codigo: 'network', mensagem: 'Sem resposta do site.' } };
  await comLista({ listar: { seq: [lista(ITENS_COMPLETOS), falha] } }, async (p) => {
    await p.clicar('#btn-recarregar');
    await p.esperarTexto('#resumo', 'Sem resposta do site.');
    assert.equal((await gruposDesenhados(p)).length, 6);
    assert.equal(await p.avaliar(() => document.getElementById('btn-recarregar').classList.contains('girando')), false);
  });
  // The first time, the placeholder stays.
  const p = await abrir(navegador, { respostas: respostasCompletas({ listar: { erro: 'comando `listar` não encontrado' } }) });
  try {
    await p.esperarTexto('#resumo', 'comando `listar` não encontrado');
    assert.equal(await p.avaliar(() => document.querySelectorAll('#lista .esqueleto').length), 3);
  } finally {
    await p.fechar();
  }
});

test('the reload button spins while a load runs', async () => {
  await comLista({}, async (p) => {
    await p.definir('listar', { pendente: true });
    await p.clicar('#btn-recarregar');
    assert.equal(await p.avaliar(() => document.getElementById('btn-recarregar').classList.contains('girando')), true);
    // A list drawn before stays during the load (no placeholder).
    assert.equal(await p.avaliar(() => document.querySelectorAll('#lista .esqueleto').length), 0);
    await p.responder('listar', lista([item('so', 'Só')]));
    await p.esperar(() => !document.getElementById('btn-recarregar').classList.contains('girando'));
    assert.deepEqual((await gruposDesenhados(p)).flatMap((g) => g.cartoes ?? []).slice(0, 1), ['so']);
  });
});

test('an older load\'s answer never overwrites a newer one, in either order of arrival', async () => {
  for (const novaPrimeiro of [true, false]) {
    await comLista({}, async (p) => {
      await p.definir('listar', { pendente: true });
      await p.clicar('#btn-recarregar');
      await p.clicar('#btn-recarregar');
      await p.esperar(() => window.__casca.pendentes('listar') === 2);
      const nova = lista([item('nova', 'Nova')]);
      const velha = lista([item('velha', 'Velha')]);
      if (novaPrimeiro) {
        await p.responder('listar', nova, true);
        await esperarLista(p);
        await p.responder('listar', velha);
      } else {
        await p.responder('listar', velha);
        await p.responder('listar', nova);
      }
      await esperarLista(p);
      const cartoes = (await gruposDesenhados(p)).flatMap((g) => g.cartoes ?? []);
      assert.ok(cartoes.includes('nova'), String(novaPrimeiro));
      assert.ok(!cartoes.includes('velha'), String(novaPrimeiro));
    });
  }
});

test('the window\'s focus reloads only with a list drawn, on the main screen, and no operation running', async () => {
  await comLista({ instalar: { pendente: true } }, async (p) => {
    const focar = () => p.avaliar(() => window.dispatchEvent(new Event('focus')));
    const cargas = async () => (await p.chamadas('listar')).length;
    assert.equal(await cargas(), 1);
    await focar();
    await esperarLista(p);
    assert.equal(await cargas(), 2);
    // During an operation, nothing.
    await p.clicar('[data-slug="para-instalar"] .ext-acoes .primario');
    await focar();
    assert.equal(await cargas(), 2);
    await p.responder('instalar', { ok: '1.3.0' });
    await p.passar(900);
    await esperarLista(p);
    assert.equal(await cargas(), 3);
  });
  // Not before a list was drawn, and not on another screen.
  const p = await abrir(navegador, { respostas: respostasCompletas({ listar: { pendente: true } }) });
  try {
    await p.esperarTela('app');
    await p.avaliar(() => window.dispatchEvent(new Event('focus')));
    assert.equal((await p.chamadas('listar')).length, 1);
  } finally {
    await p.fechar();
  }
  await comLista({}, async (p2) => {
    await p2.clicar('#btn-conta');
    await p2.clicar('#btn-sair');
    await p2.esperarTela('login');
    await p2.avaliar(() => window.dispatchEvent(new Event('focus')));
    assert.equal((await p2.chamadas('listar')).length, 1);
  }, {});
});

test('effect rows become cards even though the native rows carry no old copies', async () => {
  const linhas = [{ slug: 'so-o-minimo', nome: 'Mínimo', resumo: null, instalada: { versao: null }, ultima: '1.0.0',
    atualizacao: false, mudancas: [], aviso: null, nesteSistema: true }];
  await comLista({ listar: lista([]), listar_efeitos: { ok: linhas } }, async (p) => {
    const c = await cartao(p, 'so-o-minimo');
    assert.equal(c.sub, 'Versão ?');
    assert.deepEqual(c.selos, ['Efeito']);
    assert.deepEqual(c.botoes, ['Desinstalar']);
  });
});

test('"Migrar todas" with two or more items that can be migrated asks once for all of them', async () => {
  const itens = [item('m1', 'Um', { outras: [copia('1.0.0')] }), item('m2', 'Dois', { outras: [copia('1.0.0', { local: 'comum' })] }),
    item('m3', 'Três', { outras: [copia('1.0.0')], ultima: null })];
  await comLista({ listar: lista(itens) }, async (p) => {
    const g = (await gruposDesenhados(p))[0];
    assert.equal(g.acao, 'Migrar todas');
    assert.deepEqual(g.cartoes, ['m1', 'm2', 'm3']);
    await p.clicar('.acao-grupo');
    assert.equal(await p.texto('#confirmar-titulo'), 'Migrar 2 extensões para o app?');
    assert.equal(await p.texto('#confirmar-texto'), 'O app baixa a versão oficial de Um, Dois, instala na pasta dele e guarda a cópia antiga fora do Premiere (nada é apagado). ' +
      'A licença e as preferências continuam. Depois disso, as atualizações chegam por aqui. ' +
      'O Mac vai pedir a senha de administrador para tirar a cópia de todos os usuários.');
  });
});

test('effects: "Instalar todos" counts the pending effects of this system', async () => {
  const efs = [efeito('e1', 'E1'), efeito('e2', 'E2', { instalada: { versao: '1' }, ultima: '2', atualizacao: true }),
    efeito('e3', 'E3', { instalada: { versao: '1' }, ultima: '1' }), efeito('e4', 'E4', { ultima: null }),
    efeito('e5', 'E5', { nesteSistema: false })];
  await comLista({ listar: lista([]), listar_efeitos: { ok: efs } }, async (p) => {
    assert.equal((await gruposDesenhados(p))[0].acao, 'Instalar todos (2)');
  });
  await comLista({ listar: lista([]), listar_efeitos: { ok: efs.slice(1) } }, async (p) => {
    assert.equal((await gruposDesenhados(p))[0].acao, null);
  });
});

