// Operations on the list: the page lock, progress, installs, migrations, uninstalls and the
// confirmation dialog.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { abrir, abrirNavegador } from './apoio/bancada.mjs';
import { cartao, esperarLista, progresso } from './apoio/leitura.mjs';
import { copia, efeito, item, lista, respostasCompletas } from './apoio/cenarios.mjs';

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

const botaoDe = (slug, classe = 'primario') => `[data-slug="${slug}"] .ext-acoes .${classe}`;

// Which controls are disabled, by kind.
function travas(p) {
  return p.avaliar(() => {
    const todos = (sel) => [...document.querySelectorAll(sel)];
    const algum = (sel) => todos(sel).some((b) => b.disabled);
    const cada = (sel) => todos(sel).length > 0 && todos(sel).every((b) => b.disabled);
    return {
      cartoes: cada('#lista .ext button'),
      acoesGrupo: cada('#lista .acao-grupo'),
      abas: cada('#abas .aba'),
      recarregar: document.getElementById('btn-recarregar').disabled,
      outros: algum('#btn-diagnostico, #btn-conta, #btn-sair, #btn-abrir-conta, #btn-app-depois, #btn-app-atualizar, #btn-fila-ok, #dlg-confirmar button, #dlg-diagnostico button'),
    };
  });
}
const TRAVADA = { cartoes: true, acoesGrupo: true, abas: true, recarregar: true, outros: false };
const LIVRE = { cartoes: false, acoesGrupo: false, abas: false, recarregar: false, outros: false };

test('progress of a card: phases, download text and bar', async () => {
  await comLista({ instalar: { pendente: true } }, async (p) => {
    await p.clicar(botaoDe('para-instalar'));
    const casos = [
      [{ fase: 'conferindo', recebidos: 0, total: null }, '', 'Conferindo a versão…'],
      [{ fase: 'baixando', recebidos: 1048576, total: 3145728 }, '33%', 'Baixando… 1.0 de 3.0 MB'],
      [{ fase: 'baixando', recebidos: 1048576, total: null }, '0%', 'Baixando… 1.0 MB'],
      [{ fase: 'baixando', recebidos: 1048576, total: 0 }, '0%', 'Baixando… 1.0 MB'],
      [{ fase: 'baixando', recebidos: 1, total: 8 }, '13%', 'Baixando… 0.0 de 0.0 MB'],
      [{ fase: 'baixando', recebidos: 12897485, total: 1048576000 }, '1%', 'Baixando… 12.3 de 1000.0 MB'],
      [{ fase: 'baixando', recebidos: 5000, total: 1000 }, '100%', 'Baixando… 0.0 de 0.0 MB'],
      [{ fase: 'baixando', recebidos: 'muito', total: -3 }, '0%', 'Baixando… 0.0 MB'],
      [{ fase: 'baixado', recebidos: 3145728, total: 3145728 }, '100%', 'Baixado e conferido.'],
      [{ fase: 'baixando', recebidos: 524288, total: 1048576 }, '50%', 'Baixando… 0.5 de 1.0 MB'],
      [{ fase: 'instalando', recebidos: 0, total: null }, '50%', 'Instalando…'],
      [{ fase: 'permissao', recebidos: 0, total: null }, '50%', 'Digite a senha de administrador do Mac…'],
      [{ fase: 'extraindo', recebidos: 0, total: null }, '50%', 'extraindo'],
      [{ fase: 'pronto', recebidos: 0, total: null }, '100%', 'Pronto.'],
    ];
    for (const [evento, largura, texto] of casos) {
      await p.emitir('progresso', { slug: 'para-instalar', ...evento });
      assert.deepEqual(await progresso(p, 'para-instalar'), { largura, texto, falhou: false }, JSON.stringify(evento));
    }
    // Events for a card that is not drawn, or that make no sense, are ignored.
    for (const lixo of [{ slug: 'nao-existe', fase: 'pronto' }, { slug: 7, fase: 'pronto' }, null, 'x', [], { fase: 'pronto' }]) {
      await p.emitir('progresso', lixo);
    }
    assert.equal(await p.avaliar(() => document.querySelectorAll('.progresso-area').length), 1);
    await p.responder('instalar', { ok: '1.3.0' });
  });
});

test('the MB figures have a point and one decimal in every language', async () => {
  const casos = [['pt', 'Baixando… 1234.5 de 2048.0 MB'], ['en', 'Downloading… 1234.5 of 2048.0 MB'],
    ['jp', 'ダウンロード中… 1234.5 / 2048.0 MB']];
  for (const [idioma, texto] of casos) {
    await comLista({ instalar: { pendente: true } }, async (p) => {
      await p.clicar(botaoDe('para-instalar'));
      await p.emitir('progresso', { slug: 'para-instalar', fase: 'baixando', recebidos: 1294467072, total: 2147483648 });
      assert.deepEqual(await progresso(p, 'para-instalar'), { largura: '60%', texto, falhou: false }, idioma);
      await p.responder('instalar', { ok: '1.3.0' });
    }, { idioma });
  }
});

test('the permission phase on the other system', async () => {
  await comLista({ instalar: { pendente: true } }, async (p) => {
    await p.clicar(botaoDe('para-instalar'));
    await p.emitir('progresso', { slug: 'para-instalar', fase: 'permissao', recebidos: 0, total: null });
    assert.equal((await progresso(p, 'para-instalar')).texto, 'Confirme a permissão de administrador na janela do Windows…');
    await p.responder('instalar', { ok: '1.3.0' });
  }, { plataforma: 'Win32' });
});

test('installing one extension: the page locks, the outcome shows, 900 ms later it unlocks and reloads', async () => {
  await comLista({ instalar: { pendente: true } }, async (p) => {
    assert.deepEqual(await travas(p), LIVRE);
    await p.clicar(botaoDe('para-instalar'));
    assert.deepEqual((await p.chamadas('instalar')).map((c) => c.args), [{ slug: 'para-instalar' }]);
    assert.deepEqual(await travas(p), TRAVADA);
    // The reload button and the focus do nothing while locked.
    await p.avaliar(() => document.getElementById('btn-recarregar').click());
    await p.avaliar(() => window.dispatchEvent(new Event('focus')));
    assert.equal((await p.chamadas('listar')).length, 1);
    await p.responder('instalar', { ok: '1.3.0' });
    await p.esperarTexto('[data-slug="para-instalar"] .progresso-texto',
      'Versão 1.3.0 instalada. Abra o Premiere ou o After Effects para usar.');
    await p.passar(899);
    assert.deepEqual(await travas(p), TRAVADA);
    assert.equal((await p.chamadas('listar')).length, 1);
    await p.passar(1);
    await esperarLista(p);
    assert.equal((await p.chamadas('listar')).length, 2);
    assert.deepEqual(await travas(p), LIVRE);
  });
});

test('"Atualizar tudo" with three updates where the second fails: all tried in order, no reload', async () => {
  const itens = ['u1', 'u2', 'u3'].map((s) => item(s, s.toUpperCase(), { instalada: copia('1.0.0'), ultima: '1.1.0', atualizacao: true }));
  const instalar = { seq: [{ ok: '1.1.0' }, { erro: { codigo: 'host_aberto', mensagem: 'Feche o Premiere.' } }, { ok: '1.1.0' }] };
  await comLista({ listar: lista(itens), instalar }, async (p) => {
    await p.clicar('.acao-grupo');
    await p.passar(900);
    assert.deepEqual((await p.chamadas('instalar')).map((c) => c.args.slug), ['u1', 'u2', 'u3']);
    assert.deepEqual(await progresso(p, 'u2'), { largura: '0%', texto: 'Feche o Premiere.', falhou: true });
    assert.equal((await progresso(p, 'u1')).falhou, false);
    assert.equal((await progresso(p, 'u3')).texto, 'Versão 1.1.0 instalada. Abra o Premiere ou o After Effects para usar.');
    await p.passar(5000);
    assert.equal((await p.chamadas('listar')).length, 1);
    assert.deepEqual(await travas(p), LIVRE);
  });
});

test('a command refused by the shell with a plain text shows that text on the card', async () => {
  await comLista({ instalar: { erro: 'invalid args `slug` for command `instalar`: x' } }, async (p) => {
    await p.clicar(botaoDe('para-instalar'));
    await p.esperar(() => document.querySelector('.progresso-texto.falhou') !== null);
    assert.equal((await progresso(p, 'para-instalar')).texto, 'invalid args `slug` for command `instalar`: x');
    await p.passar(900);
  });
});

test('installing two effects in one call where one fails: each shows its own outcome, no reload', async () => {
  const resposta = { ok: [{ slug: 'quarvelo', versao: '1.0.0', erro: null }, { slug: 'grao', versao: null, erro: 'O pacote não confere.' }] };
  await comLista({ instalar_efeitos: resposta }, async (p) => {
    await p.clicar('.grupo:has([data-slug="grao"]) .acao-grupo');
    assert.deepEqual((await p.chamadas('instalar_efeitos')).map((c) => c.args), [{ slugs: ['quarvelo', 'grao'] }]);
    await p.passar(900);
    assert.equal((await progresso(p, 'quarvelo')).texto, 'Versão 1.0.0 instalada. Abra o Premiere ou o After Effects para usar.');
    assert.deepEqual(await progresso(p, 'grao'), { largura: '0%', texto: 'O pacote não confere.', falhou: true });
    assert.equal((await p.chamadas('listar')).length, 1);
    assert.deepEqual(await travas(p), LIVRE);
  });
});

test('one effect from its card goes through the effects call; a failing call marks every effect', async () => {
  await comLista({ instalar_efeitos: { ok: [{ slug: 'quarvelo', versao: '1.0.0', erro: null }] } }, async (p) => {
    await p.clicar(botaoDe('quarvelo'));
    assert.deepEqual((await p.chamadas('instalar_efeitos')).map((c) => c.args), [{ slugs: ['quarvelo'] }]);
    await p.passar(900);
    await esperarLista(p);
    assert.equal((await p.chamadas('listar')).length, 2);
    assert.equal((await p.chamadas('instalar')).length, 0);
  });
  const falha = { erro: { codigo: null, mensagem: 'A senha de administrador não foi dada.' } };
  await comLista({ instalar_efeitos: falha }, async (p) => {
    await p.clicar('.grupo:has([data-slug="grao"]) .acao-grupo');
    await p.passar(900);
    for (const slug of ['quarvelo', 'grao']) {
      assert.deepEqual(await progresso(p, slug), { largura: '0%', texto: 'A senha de administrador não foi dada.', falhou: true });
    }
    assert.equal(await progresso(p, 'brilho'), null);
    assert.equal((await p.chamadas('listar')).length, 1);
  });
});

test('more than 16 pending effects go in consecutive calls of at most 16, under one lock', async () => {
  const efs = Array.from({ length: 35 }, (_, i) => efeito('ef-' + String(i).padStart(2, '0'), 'Efeito ' + i));
  const slugs = efs.map((e) => e.slug);
  await comLista({ listar: lista([]), listar_efeitos: { ok: efs }, instalar_efeitos: { pendente: true } }, async (p) => {
    await p.clicar('.acao-grupo');
    for (const parte of [slugs.slice(0, 16), slugs.slice(16, 32), slugs.slice(32)]) {
      await p.esperar(() => window.__casca.pendentes('instalar_efeitos') === 1);
      const chamadas = await p.chamadas('instalar_efeitos');
      assert.deepEqual(chamadas.at(-1).args, { slugs: parte });
      assert.deepEqual(await travas(p), TRAVADA);
      await p.responder('instalar_efeitos', { ok: parte.map((slug) => ({ slug, versao: '1.0.0', erro: null })) });
    }
    await p.passar(900);
    await esperarLista(p);
    assert.equal((await p.chamadas('instalar_efeitos')).length, 3);
    assert.equal((await p.chamadas('listar')).length, 2);
  });
});

test('migrating one item: confirmation, then the outcome, then a reload', async () => {
  await comLista({ migrar: { ok: '2.1.0' } }, async (p) => {
    await p.clicar(botaoDe('fora-comum'));
    assert.ok(await p.avaliar(() => document.getElementById('dlg-confirmar').open));
    assert.equal(await p.texto('#confirmar-titulo'), 'Migrar Cortex Comum para o app?');
    assert.equal(await p.texto('#confirmar-texto'), 'O app baixa a versão oficial, instala na pasta dele e guarda a cópia antiga fora do Premiere (nada é apagado). ' +
      'A licença e as preferências continuam. Depois disso, as atualizações chegam por aqui. ' +
      'O Mac vai pedir a senha de administrador para tirar a cópia de todos os usuários.');
    assert.deepEqual(await p.avaliar(() => [document.getElementById('btn-confirmar-sim').textContent,
      document.getElementById('btn-confirmar-sim').className]), ['Migrar', 'primario']);
    assert.equal((await p.chamadas('migrar')).length, 0);
    await p.clicar('#btn-confirmar-sim');
    assert.equal(await p.avaliar(() => document.getElementById('dlg-confirmar').open), false);
    assert.deepEqual((await p.chamadas('migrar')).map((c) => c.args), [{ slug: 'fora-comum' }]);
    await p.esperarTexto('[data-slug="fora-comum"] .progresso-texto',
      'Versão 2.1.0 instalada pelo app. A partir de agora ela se atualiza por aqui.');
    await p.passar(900);
    await esperarLista(p);
    assert.equal((await p.chamadas('listar')).length, 2);
  });
  // Without an all-users copy there is no administrator sentence; on the other system it is Windows'.
  await comLista({}, async (p) => {
    await p.clicar(botaoDe('sem-assinatura'));
    assert.equal(await p.texto('#confirmar-texto'), 'O app baixa a versão oficial, instala na pasta dele e guarda a cópia antiga fora do Premiere (nada é apagado). ' +
      'A licença e as preferências continuam. Depois disso, as atualizações chegam por aqui.');
    await p.clicar('#dlg-confirmar [data-fechar]');
  });
  await comLista({}, async (p) => {
    await p.clicar(botaoDe('fora-comum'));
    assert.ok((await p.texto('#confirmar-texto')).endsWith(' O Windows vai pedir permissão de administrador para tirar a cópia de todos os usuários.'));
    await p.clicar('#dlg-confirmar [data-fechar]');
  }, { plataforma: 'Win32' });
});

test('"Migrar todas" goes on after a failure and then does not reload', async () => {
  const itens = [item('m1', 'Um', { outras: [copia('1.0.0')] }), item('m2', 'Dois', { outras: [copia('1.0.0')] })];
  const migrar = { seq: [{ erro: { codigo: 'ocupado', mensagem: 'Outra operação está em andamento.' } }, { ok: '1.0.0' }] };
  await comLista({ listar: lista(itens), migrar }, async (p) => {
    await p.clicar('.acao-grupo');
    await p.clicar('#btn-confirmar-sim');
    await p.passar(900);
    assert.deepEqual((await p.chamadas('migrar')).map((c) => c.args.slug), ['m1', 'm2']);
    assert.deepEqual(await progresso(p, 'm1'), { largura: '0%', texto: 'Outra operação está em andamento.', falhou: true });
    assert.equal((await progresso(p, 'm2')).texto, 'Versão 1.0.0 instalada pelo app. A partir de agora ela se atualiza por aqui.');
    assert.equal((await p.chamadas('listar')).length, 1);
  });
});

test('"Cancelar" in the confirmation runs nothing', async () => {
  await comLista({}, async (p) => {
    await p.clicar(botaoDe('em-dia', 'texto-btn'));
    await p.clicar('#dlg-confirmar [data-fechar]');
    assert.equal(await p.avaliar(() => document.getElementById('dlg-confirmar').open), false);
    // A later confirmation runs only its own action.
    await p.clicar(botaoDe('brilho', 'texto-btn'));
    await p.definir('desinstalar_efeito', { ok: null });
    await p.clicar('#btn-confirmar-sim');
    await esperarLista(p);
    assert.equal((await p.chamadas('desinstalar')).length, 0);
    assert.deepEqual((await p.chamadas('desinstalar_efeito')).map((c) => c.args), [{ slug: 'brilho' }]);
  });
});

test('uninstalling: the text by kind, a reload at once after success, the failure on the card', async () => {
  const casos = [
    ['em-dia', 'desinstalar', 'Desinstalar Marcador?',
      'A extensão sai do Premiere e do After Effects. Suas preferências e a licença continuam; dá para instalar de novo a qualquer momento.'],
    ['com-antigas', 'desinstalar', 'Desinstalar Arquivo Velho?',
      'A extensão sai do Premiere e do After Effects, junto com a versão antiga do Google Drive. Suas preferências continuam; dá para instalar de novo a qualquer momento.'],
    ['brilho', 'desinstalar_efeito', 'Desinstalar Brilho Suave?',
      'O efeito sai do Premiere e do After Effects; projetos que o usam vão mostrar o efeito como ausente. O Windows pede permissão de administrador. Dá para instalar de novo a qualquer momento.'],
  ];
  for (const [slug, comando, titulo, texto] of casos) {
    await comLista({ [comando]: { ok: null } }, async (p) => {
      await p.clicar(botaoDe(slug, 'texto-btn'));
      assert.equal(await p.texto('#confirmar-titulo'), titulo);
      assert.equal(await p.texto('#confirmar-texto'), texto);
      assert.deepEqual(await p.avaliar(() => [document.getElementById('btn-confirmar-sim').textContent,
        document.getElementById('btn-confirmar-sim').className]), ['Desinstalar', 'perigo']);
      await p.clicar('#btn-confirmar-sim');
      // No pause: the reload follows the answer without the clock moving.
      await p.esperar(() => window.__casca.chamadas.filter((c) => c.comando === 'listar').length === 2);
      assert.deepEqual((await p.chamadas(comando)).map((c) => c.args), [{ slug }]);
      await esperarLista(p);
      assert.deepEqual(await travas(p), LIVRE);
    });
  }
  await comLista({ desinstalar: { erro: { codigo: 'host_aberto', mensagem: 'Feche o Premiere.' } } }, async (p) => {
    await p.clicar(botaoDe('em-dia', 'texto-btn'));
    await p.clicar('#btn-confirmar-sim');
    await p.esperar(() => document.querySelector('.progresso-texto.falhou') !== null);
    assert.deepEqual(await progresso(p, 'em-dia'), { largura: '0%', texto: 'Feche o Premiere.', falhou: true });
    assert.deepEqual(await travas(p), LIVRE);
    await p.passar(5000);
    assert.equal((await p.chamadas('listar')).length, 1);
  });
});

test('a list answer that arrives during an operation is dropped and does not unlock the page', async () => {
  const nova = lista([item('outra', 'Outra', { ultima: '1.0.0' })]);
  await comLista({ instalar: { pendente: true } }, async (p) => {
    await p.definir('listar', { pendente: true });
    await p.clicar('#btn-recarregar');
    await p.clicar(botaoDe('para-instalar'));
    await p.responder('listar', nova);
    await p.esperar(() => !document.getElementById('btn-recarregar').classList.contains('girando'));
    assert.deepEqual(await travas(p), TRAVADA);
    assert.equal(await cartao(p, 'outra'), null);
    await p.emitir('progresso', { slug: 'para-instalar', fase: 'instalando', recebidos: 0, total: null });
    assert.equal((await progresso(p, 'para-instalar')).texto, 'Instalando…');
    await p.definir('listar', nova);
    await p.responder('instalar', { ok: '1.3.0' });
    await p.passar(900);
    await esperarLista(p);
    assert.notEqual(await cartao(p, 'outra'), null);
    assert.deepEqual(await travas(p), LIVRE);
  });
});

test('a reload at the end of an operation does not end a sign-in that began meanwhile', async () => {
  await comLista({ instalar: { pendente: true }, sair: { ok: null } }, async (p) => {
    await p.clicar(botaoDe('para-instalar'));
    await p.clicar('#btn-conta');
    await p.clicar('#btn-sair');
    await p.esperarTela('login');
    await p.definir('listar', lista([], { logado: false }));
    await p.responder('instalar', { ok: '1.3.0' });
    await p.passar(900);
    assert.equal(await p.tela(), 'login');
    assert.equal((await p.chamadas('listar')).length, 1);
  });
});

// ---------------------------------------------------------------- signing in again during an operation

const LISTA_BIA = lista([item('so-da-bia', 'Só da Bia', { instalada: copia('2.0.0'), ultima: '2.0.0' })]);
const EFEITOS_BIA = { ok: [efeito('efeito-bia', 'Efeito da Bia')] };
const FALHA = { erro: { codigo: 'host_aberto', mensagem: 'Feche o Premiere.' } };

const slugsDesenhados = (p) =>
  p.avaliar(() => [...document.querySelectorAll('#lista .ext')].map((c) => c.dataset.slug));

// Signs out while the operation's call is still out, then signs in as another account.
async function sairEEntrarComoBia(p) {
  await p.clicar('#btn-conta');
  await p.clicar('#btn-sair');
  await p.esperarTela('login');
  await p.definir('listar', LISTA_BIA);
  await p.definir('listar_efeitos', EFEITOS_BIA);
  await p.definir('login_site_iniciar', { ok: { codigo: 'AB12', url: 'https://site.example/l', intervalo: 1, expiraEm: 60 } });
  await p.definir('login_site_consultar', { ok: { estado: 'aprovado', email: 'bia@exemplo.com' } });
  await p.clicar('#btn-entrar');
  await p.passar(1000);
  await p.esperarTela('app');
}

test('signing in again while an operation runs: nothing of the old list shows, and its end loads the new one', async () => {
  // [what starts the operation, its command, the answer it then gets, the calls of it expected]
  const casos = [
    [[botaoDe('para-instalar')], 'instalar', { ok: '1.3.0' }, 1],
    [[botaoDe('para-instalar')], 'instalar', FALHA, 1],
    // The rest of a sequence chosen by the previous account is not started for the new one.
    [['#lista .acao-grupo:has-text("Atualizar tudo")'], 'instalar', { ok: '1.2.0' }, 1],
    [[botaoDe('quarvelo')], 'instalar_efeitos', FALHA, 1],
    [[botaoDe('fora-comum'), '#btn-confirmar-sim'], 'migrar', FALHA, 1],
    [[botaoDe('em-dia', 'texto-btn'), '#btn-confirmar-sim'], 'desinstalar', FALHA, 1],
  ];
  for (const [cliques, comando, resposta, chamadasEsperadas] of casos) {
    const nome = comando + ' ' + JSON.stringify(resposta);
    await comLista({ [comando]: { pendente: true }, sair: { ok: null } }, async (p) => {
      for (const clique of cliques) {
        await p.clicar(clique);
      }
      await p.esperar((c) => window.__casca.pendentes(c) === 1, comando);
      await sairEEntrarComoBia(p);
      // While the old call is out: no card, summary or warning of the previous account.
      assert.deepEqual(await slugsDesenhados(p), [], nome);
      assert.equal(await p.texto('#resumo'), '', nome);
      assert.equal(await p.avaliar(() => document.querySelectorAll('#lista .esqueleto').length), 3, nome);
      assert.equal(await p.texto('#conta-email'), 'bia@exemplo.com');

      // Its end loads the new account's list, whatever the outcome.
      await p.definir('listar', { pendente: true });
      await p.definir(comando, resposta);
      await p.responder(comando, resposta);
      await p.passar(900);
      await p.esperar(() => window.__casca.pendentes('listar') === 1);
      assert.equal((await p.chamadas(comando)).length, chamadasEsperadas, nome);
      // A tab picked while it loads draws nothing old, and the list then arrives on that tab.
      await p.clicar('.aba[data-aba="efeitos"]');
      assert.deepEqual(await slugsDesenhados(p), [], nome);
      await p.definir('listar', LISTA_BIA);
      await p.responder('listar', LISTA_BIA);
      await esperarLista(p);
      assert.deepEqual(await travas(p), LIVRE, nome);
      assert.deepEqual(await slugsDesenhados(p), ['efeito-bia'], nome);
      await p.clicar('.aba[data-aba="extensoes"]');
      assert.deepEqual(await slugsDesenhados(p), ['so-da-bia'], nome);
      await p.clicar('.aba[data-aba="tudo"]');
      assert.deepEqual(await slugsDesenhados(p), ['so-da-bia', 'efeito-bia'], nome);
      assert.equal(await p.texto('#resumo'), '1 no computador, tudo em dia', nome);
      // The focus reloads again.
      const antes = (await p.chamadas('listar')).length;
      await p.avaliar(() => window.dispatchEvent(new Event('focus')));
      await p.esperar((n) => window.__casca.chamadas.filter((c) => c.comando === 'listar').length === n + 1, antes);
      await esperarLista(p);
    });
  }
});

test('a list that says the session ended forgets the drawn list, as signing out does', async () => {
  await comLista({}, async (p) => {
    await p.definir('listar', lista([], { logado: false }));
    await p.clicar('#btn-recarregar');
    await p.esperarTela('login');
    await p.definir('listar', { pendente: true });
    await p.definir('login_site_iniciar', { ok: { codigo: 'AB12', url: 'https://site.example/l', intervalo: 1, expiraEm: 60 } });
    await p.definir('login_site_consultar', { ok: { estado: 'aprovado', email: 'bia@exemplo.com' } });
    await p.clicar('#btn-entrar');
    await p.passar(1000);
    await p.esperarTela('app');
    assert.deepEqual(await slugsDesenhados(p), []);
    assert.equal(await p.texto('#resumo'), '');
    await p.responder('listar', LISTA_BIA);
    await p.esperar(() => document.querySelectorAll('#lista .ext').length > 0);
    assert.deepEqual(await slugsDesenhados(p), ['so-da-bia', 'quarvelo', 'brilho', 'grao', 'so-windows-efeito']);
  });
});

test('a confirmation asked under a session that ended is closed and never runs', async () => {
  for (const [cliques, comando] of [
    [[botaoDe('em-dia', 'texto-btn')], 'desinstalar'],
    [['#lista .acao-grupo:has-text("Migrar todas")'], 'migrar'],
  ]) {
    await comLista({}, async (p) => {
      for (const clique of cliques) {
        await p.clicar(clique);
      }
      assert.ok(await p.avaliar(() => document.getElementById('dlg-confirmar').open), comando);
      // A reload behind the dialog (an event from the native side) finds the session gone.
      await p.definir('listar', lista([], { logado: false }));
      await p.emitir('avisos');
      await p.esperarTela('login');
      assert.equal(await p.avaliar(() => document.getElementById('dlg-confirmar').open), false, comando);
      await p.avaliar(() => document.getElementById('btn-confirmar-sim').click());
      await p.passar(1000);
      assert.deepEqual(await p.chamadas(comando), [], comando);
      assert.equal(await p.tela(), 'login', comando);
    });
  }
});
