// Scripted answers of the native side, shared by the page's tests.

export const INICIO_LOGADO = {
  ok: { versaoApp: '0.1.5', site: 'https://site.example', email: 'ana@exemplo.com', offline: false },
};
export const INICIO_SEM_LOGIN = {
  ok: { versaoApp: '0.1.5', site: 'https://site.example', email: null, offline: false },
};
export const INICIO_OFFLINE = {
  ok: { versaoApp: '0.1.5', site: 'https://site.example', email: null, offline: true },
};

export function copia(versao, extra = {}) {
  return { bundle: 'com.vantorell.x', nome: 'x', versao, local: 'usuario', caminho: '/x', pasta: 'x',
    link: false, assinada: true, ...extra };
}

export function item(slug, nome, extra = {}) {
  return {
    slug, nome, resumo: null, hosts: ['premiere'], instalada: null, outras: [], antigas: [],
    ultima: '1.0.0', atualizacao: false, mudancas: [], aviso: null, nesteSistema: true,
    semSuporteAqui: false, ...extra,
  };
}

export function efeito(slug, nome, extra = {}) {
  return {
    slug, nome, resumo: null, instalada: null, ultima: '1.0.0', atualizacao: false, mudancas: [],
    aviso: null, nesteSistema: true, completo: true, ...extra,
  };
}

export function lista(itens, extra = {}) {
  return { ok: { logado: true, offline: false, itens, hostsAbertos: [], semCatalogo: false, ...extra } };
}

// One list with a card in every state, extensions and effects.
export const ITENS_COMPLETOS = [
  item('fora-comum', 'Cortex Comum', {
    resumo: 'Instalada por outro instalador.',
    outras: [copia('2.0.0', { local: 'comum' })], ultima: '2.1.0',
  }),
  item('sem-assinatura', 'Legenda Crua', {
    instalada: copia('1.4.0', { assinada: false }), ultima: '1.4.0', hosts: ['premiere', 'aftereffects'],
  }),
  item('nova-a', 'Ritmo', {
    resumo: 'Cortes no ritmo da música.', instalada: copia('1.0.0'), ultima: '1.2.0', atualizacao: true,
    mudancas: [{ version: '1.2.0', channel: 'estavel', publishedAt: 1, notes: 'Cortes mais rápidos.' },
      { version: '1.1.0', channel: 'estavel', publishedAt: 0, notes: null }],
  }),
  item('nova-b', 'Paleta', { instalada: copia('3.0.0'), ultima: '3.1.0', atualizacao: true,
    mudancas: [{ version: '3.1.0', notes: 'Cores novas.' }] }),
  item('em-dia', 'Marcador', { resumo: 'Marcadores a partir do roteiro.', instalada: copia('2.0.0'), ultima: '2.0.0',
    hosts: ['premiere', 'aftereffects'] }),
  item('dev-link', 'Oficina', { instalada: copia('0.9.0', { link: true }), ultima: '1.0.0' }),
  item('com-antigas', 'Arquivo Velho', { instalada: copia('1.0.0'), ultima: '1.0.0',
    antigas: [copia('0.5.0', { bundle: 'com.vantorell.velho' })] }),
  item('para-instalar', 'Narrador', { resumo: 'Narração automática.', ultima: '1.3.0' }),
  item('sem-versao', 'Futuro', { ultima: null }),
  item('so-windows-instalada', 'Ponte', { instalada: copia('1.0.0'), ultima: '1.0.0', nesteSistema: false }),
  item('so-windows', 'Janela Velha', { nesteSistema: false }),
  item('sem-suporte', 'Cápsula', { nesteSistema: false, semSuporteAqui: true }),
];

export const EFEITOS_COMPLETOS = [
  efeito('quarvelo', 'Quarvelo', { resumo: 'Transições de corte.' }),
  efeito('brilho', 'Brilho Suave', { instalada: { versao: '1.0.0' }, ultima: '1.0.0' }),
  efeito('grao', 'Grão', { instalada: { versao: '1.0.0' }, ultima: '1.1.0', atualizacao: true,
    mudancas: [{ version: '1.1.0', notes: 'Grão mais fino.' }] }),
  efeito('so-windows-efeito', 'Névoa', { nesteSistema: false }),
];

export function respostasCompletas(extra = {}) {
  return {
    inicio: INICIO_LOGADO,
    listar: lista(ITENS_COMPLETOS),
    listar_efeitos: { ok: EFEITOS_COMPLETOS },
    estado_fila: { ok: { fila: [], hostsAbertos: [] } },
    avisos_pendentes: { ok: [] },
    app_procurar_atualizacao: { ok: null },
    ...extra,
  };
}
