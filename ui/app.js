// The page's behaviour: start and sign-in, the list of extensions and effects, operations,
// banners and dialogs. It only asks the native side (window.casca) and draws; every text that
// comes from outside goes in as text, never as markup.
'use strict';

(() => {
  const casca = window.casca;

  // ---------------------------------------------------------------- page-wide state

  let site = '';
  let ocupado = false;
  let ultimaLista = null;
  let ultimosEfeitos = null;
  let aba = 'tudo';
  let consulta = null;
  let urlLogin = '';
  let prazo = 0;
  let pendente = null;
  let avisoAberto = null;
  let pendentesAviso = [];
  let ultimaFila = null;
  // The screen on show; list answers draw only while it is "app".
  let telaAtual = null;
  // Each load gets a number; only the answer of the newest one is drawn.
  let cargaAtual = 0;
  // Goes up at every sign-out; the running operation keeps the one it began in.
  let sessao = 0;
  let sessaoDaOperacao = 0;
  let diagnosticoAtual = 0;
  let copiarVolta = null;

  const plataforma = navigator.platform || navigator.userAgent || '';
  const NO_MAC = /mac/i.test(plataforma);
  const ESTE_SISTEMA = NO_MAC ? 'Mac' : 'Windows';
  const OUTRO_SISTEMA = NO_MAC ? 'Windows' : 'Mac';

  const NOME_HOST_CURTO = Object.freeze({ premiere: 'Premiere Pro', aftereffects: 'After Effects' });
  const NOME_HOST = Object.freeze({
    'Adobe Premiere Pro.exe': 'Premiere Pro',
    'AfterFX.exe': 'After Effects',
  });
  const SLUG_DO_APP = 'vantorell-app';
  const SLUG_TRANSICOES = 'quarvelo';
  // The native side takes at most this many effects in one call.
  const EFEITOS_POR_CHAMADA = 16;
  const PAUSA_FINAL_MS = 900;
  const COPIADO_MS = 1500;

  // ---------------------------------------------------------------- shared functions

  const $ = (id) => document.getElementById(id);

  const proprio = (obj, nome) => Object.prototype.hasOwnProperty.call(obj, nome);

  function el(tag, atributos, ...filhos) {
    const e = document.createElement(tag);
    for (const [nome, valor] of Object.entries(atributos || {})) {
      if (nome === 'class') {
        e.className = valor;
      } else if (nome === 'style') {
        e.setAttribute('style', valor);
      } else if (nome.startsWith('on')) {
        // Only listeners: an "on…" attribute would be markup running a text.
        if (typeof valor === 'function') {
          e.addEventListener(nome.slice(2), valor);
        }
      } else if (valor === false || valor === null || valor === undefined) {
        continue;
      } else if (valor === true) {
        e.setAttribute(nome, '');
      } else {
        e.setAttribute(nome, String(valor));
      }
    }
    for (const filho of filhos.flat()) {
      if (filho === null || filho === false || filho === undefined) {
        continue;
      }
      e.append(filho instanceof Node ? filho : document.createTextNode(String(filho)));
    }
    return e;
  }

  const eObjeto = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const listaDe = (v) => (Array.isArray(v) ? v : []);
  const textoOuNada = (v) => (typeof v === 'string' && v !== '' ? v : null);
  const textoDe = (v) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

  function mensagem(erro) {
    if (eObjeto(erro) && typeof erro.mensagem === 'string' && erro.mensagem !== '') {
      return erro.mensagem;
    }
    if (erro === null || erro === undefined || erro === '' || eObjeto(erro)) {
      return T('Algo deu errado.');
    }
    return String(erro);
  }

  // Every call goes through here, so a shell that throws instead of rejecting still rejects.
  function invocar(comando, args) {
    try {
      return Promise.resolve(casca.invocar(comando, args));
    } catch (erro) {
      return Promise.reject(erro);
    }
  }

  const esperar = (ms) => new Promise((ok) => setTimeout(ok, ms));

  async function abrirUrl(endereco) {
    try {
      await casca.abrirEndereco(endereco);
      return true;
    } catch (erro) {
      console.warn('não abriu no navegador:', endereco, erro);
      return false;
    }
  }

  const mostrar = (id, visivel) => {
    $(id).hidden = !visivel;
  };

  function mostrarTela(qual) {
    telaAtual = qual;
    mostrar('tela-login', qual === 'login');
    mostrar('tela-offline', qual === 'offline');
    mostrar('tela-app', qual === 'app');
    if (qual !== 'login') {
      pararConsulta();
    }
  }

  function entrarNoApp(email) {
    const texto = textoDe(email);
    $('titulo-app').textContent = T('Suas extensões');
    mostrar('conta-menu', true);
    $('conta-email').textContent = texto;
    $('conta-inicial').textContent = texto ? Array.from(texto)[0].toUpperCase() : '';
    mostrarTela('app');
    carregar();
  }

  function irParaLogin() {
    mostrar('login-inicio', true);
    mostrar('login-espera', false);
    mostrarTela('login');
  }

  // ---------------------------------------------------------------- start

  async function iniciar() {
    let dados;
    try {
      dados = await invocar('inicio');
    } catch (erro) {
      irParaLogin();
      return;
    }
    if (!eObjeto(dados)) {
      irParaLogin();
      return;
    }
    site = typeof dados.site === 'string' ? dados.site : '';
    const versao = textoDe(dados.versaoApp);
    $('versao-app').textContent = 'Vantorell App ' + versao;
    $('versao-login').textContent = 'Vantorell App ' + versao;
    if (dados.offline === true) {
      mostrarTela('offline');
    } else if (textoOuNada(dados.email)) {
      entrarNoApp(dados.email);
    } else {
      irParaLogin();
    }
  }

  // ---------------------------------------------------------------- sign-in

  function pararConsulta() {
    if (consulta !== null) {
      clearTimeout(consulta);
      consulta = null;
    }
  }

  const positivo = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;

  async function entrarPeloSite() {
    mostrar('erro-login', false);
    $('btn-entrar').disabled = true;
    try {
      const r = await invocar('login_site_iniciar');
      if (!eObjeto(r) || typeof r.url !== 'string' || !positivo(r.intervalo) ||
          !positivo(r.expiraEm)) {
        throw null;
      }
      urlLogin = r.url;
      prazo = Date.now() + r.expiraEm * 1000;
      $('login-codigo').textContent = textoDe(r.codigo);
      $('login-status').textContent = T('Esperando a autorização…');
      mostrar('login-inicio', false);
      mostrar('login-espera', true);
      if (!(await abrirUrl(urlLogin))) {
        $('login-status').textContent = T('Não deu para abrir o navegador. Acesse {url}', { url: urlLogin });
      }
      agendar(r.intervalo * 1000);
    } catch (erro) {
      $('erro-login').textContent = mensagem(erro);
      mostrar('erro-login', true);
    } finally {
      $('btn-entrar').disabled = false;
    }
  }

  function agendar(ms) {
    pararConsulta();
    consulta = setTimeout(async () => {
      consulta = null;
      if (Date.now() > prazo) {
        expirou();
        return;
      }
      let r;
      try {
        r = await invocar('login_site_consultar');
      } catch (erro) {
        $('login-status').textContent = mensagem(erro);
        agendar(ms * 2);
        return;
      }
      const estado = eObjeto(r) ? r.estado : undefined;
      if (estado === 'aprovado') {
        entrarNoApp(r.email);
      } else if (estado === 'expirado') {
        expirou();
      } else {
        agendar(ms);
      }
    }, ms);
  }

  function expirou() {
    pararConsulta();
    irParaLogin();
    $('erro-login').textContent = T('O pedido expirou. Tente entrar de novo.');
    mostrar('erro-login', true);
  }

  async function reabrir() {
    if (!(await abrirUrl(urlLogin))) {
      $('login-status').textContent = T('Não deu para abrir o navegador. Acesse {url}', { url: urlLogin });
    }
  }

  function cancelarLogin() {
    pararConsulta();
    invocar('login_site_cancelar').catch(() => {});
    irParaLogin();
  }

  // ---------------------------------------------------------------- account menu

  function alternarMenuConta(evento) {
    evento.stopPropagation();
    const abrir = $('menu-conta').hidden;
    mostrar('menu-conta', abrir);
    $('btn-conta').setAttribute('aria-expanded', String(abrir));
  }

  function fecharMenuConta() {
    mostrar('menu-conta', false);
    $('btn-conta').setAttribute('aria-expanded', 'false');
  }

  function abrirConta() {
    if (site !== '') {
      abrirUrl(site + '/' + idiomaAtual + '/conta');
    }
  }

  async function sair() {
    try {
      await invocar('sair');
    } catch (erro) {
      // Signed out or not, the sign-in screen comes next.
    }
    esquecerSessao();
    irParaLogin();
  }

  // What the previous account saw goes with its session: a list still loading is dropped, a
  // question asked about its items is withdrawn, and the next sign-in shows the placeholder
  // until its own list arrives.
  function esquecerSessao() {
    sessao += 1;
    cargaAtual += 1;
    ultimaLista = null;
    ultimosEfeitos = null;
    pendente = null;
    fecharDialogo($('dlg-confirmar'));
    $('lista').replaceChildren(...esqueleto());
    $('resumo').textContent = '';
    mostrar('aviso-host', false);
    $('btn-recarregar').classList.remove('girando');
  }

  // ---------------------------------------------------------------- the list: predicates

  function comoItem(linha) {
    const instalada = eObjeto(linha.instalada)
      ? { versao: textoOuNada(linha.instalada.versao) || '?', link: false }
      : null;
    return {
      ...linha,
      efeito: true,
      transicao: linha.slug === SLUG_TRANSICOES,
      outras: [],
      antigas: [],
      semSuporteAqui: false,
      hosts: ['premiere', 'aftereffects'],
      instalada,
    };
  }

  // Only objects with a usable slug become cards.
  const itemValido = (v) => eObjeto(v) && typeof v.slug === 'string' && v.slug !== '';

  const instaladaDe = (item) => (eObjeto(item.instalada) ? item.instalada : null);
  const serveAqui = (item) => item.nesteSistema !== false;
  const externas = (item) => listaDe(item.outras).filter((c) => eObjeto(c) && c.link !== true);
  const antigasDe = (item) => listaDe(item.antigas).filter(eObjeto);
  const ehLink = (item) => instaladaDe(item) !== null && instaladaDe(item).link === true;
  const podeMexer = (item) => !ehLink(item);
  const ultimaDe = (item) => textoOuNada(item.ultima);
  const temAtualizacao = (item) => item.atualizacao === true;
  const deOutroSistema = (item) => !serveAqui(item) && instaladaDe(item) === null;

  function precisaMigrar(item) {
    if (item.efeito || ehLink(item)) {
      return false;
    }
    const inst = instaladaDe(item);
    return externas(item).length > 0 || (inst !== null && inst.assinada === false);
  }

  const botaoMigrar = (item) =>
    podeMexer(item) && precisaMigrar(item) && serveAqui(item) && ultimaDe(item) !== null;

  // The card's own "Instalar" / "Atualizar" button; group actions use the same test.
  const botaoInstalar = (item) =>
    !botaoMigrar(item) && podeMexer(item) && serveAqui(item) && ultimaDe(item) !== null &&
    (instaladaDe(item) === null || temAtualizacao(item));

  const botaoDesinstalar = (item) =>
    podeMexer(item) && (instaladaDe(item) !== null || antigasDe(item).length > 0);

  // ---------------------------------------------------------------- the list: loading

  function esqueleto() {
    return [0, 1, 2].map(() => el('div', { class: 'esqueleto', 'aria-hidden': 'true' }));
  }

  async function carregar() {
    if (ocupado || telaAtual !== 'app') {
      return;
    }
    const numero = ++cargaAtual;
    if (ultimaLista === null) {
      $('lista').replaceChildren(...esqueleto());
    }
    $('btn-recarregar').classList.add('girando');
    try {
      const [lista, efeitos] = await Promise.all([
        invocar('listar'),
        invocar('listar_efeitos').then(
          (linhas) => ({ itens: listaDe(linhas) }),
          (erro) => ({ itens: [], erro: mensagem(erro) })),
      ]);
      // A newer load, an operation or another screen took over meanwhile.
      if (numero !== cargaAtual || ocupado || telaAtual !== 'app') {
        return;
      }
      if (!eObjeto(lista)) {
        throw null;
      }
      if (lista.offline === true) {
        mostrarTela('offline');
        return;
      }
      if (lista.logado !== true) {
        esquecerSessao();
        irParaLogin();
        return;
      }
      desenharLista(lista, efeitos);
    } catch (erro) {
      if (numero === cargaAtual && telaAtual === 'app') {
        $('resumo').textContent = mensagem(erro);
      }
    } finally {
      if (numero === cargaAtual) {
        $('btn-recarregar').classList.remove('girando');
      }
    }
  }

  // ---------------------------------------------------------------- the list: drawing

  function grupo(titulo, itens, opcoes = {}) {
    if (itens.length === 0) {
      return null;
    }
    const acao = opcoes.acao
      ? el('button', { class: 'texto-btn acao-grupo', type: 'button', onclick: opcoes.acao.fazer },
        opcoes.acao.rotulo)
      : null;
    return el('section', { class: 'grupo' },
      el('div', { class: 'grupo-titulo' + (opcoes.classe ? ' ' + opcoes.classe : '') },
        el('span', { class: 'grupo-nome' }, titulo),
        el('span', { class: 'contagem' }, itens.length),
        acao),
      opcoes.texto ? el('p', { class: 'grupo-texto' }, opcoes.texto) : null,
      itens.map(desenharItem));
  }

  const observacao = (texto) => el('p', { class: 'observacao' }, texto);

  function desenharLista(lista, efeitos) {
    ultimaLista = lista;
    ultimosEfeitos = efeitos;
    if (avisoAberto !== null) {
      desenharAviso();
    } else if (ultimaFila !== null) {
      mostrarFila(ultimaFila);
    }

    const itens = listaDe(lista.itens).filter(itemValido);
    const efItens = listaDe(efeitos && efeitos.itens).filter(itemValido).map(comoItem);
    const exts = itens.filter((i) => !deOutroSistema(i));
    const efs = efItens.filter((i) => !deOutroSistema(i));
    const indisponiveis = itens.filter(deOutroSistema).concat(efItens.filter(deOutroSistema));

    const migrar = exts.filter(precisaMigrar);
    const resto = exts.filter((i) => !precisaMigrar(i));
    const novas = resto.filter(temAtualizacao);
    const instaladas = resto.filter((i) => !temAtualizacao(i) && instaladaDe(i) !== null);
    const paraInstalar = resto.filter((i) => !temAtualizacao(i) && instaladaDe(i) === null);
    const migraveis = migrar.filter(
      (i) => serveAqui(i) && ultimaDe(i) !== null && !ehLink(i));
    const atualizaveis = novas.filter(botaoInstalar);
    const efPendentes = efs.filter(
      (i) => serveAqui(i) && ultimaDe(i) !== null && (instaladaDe(i) === null || temAtualizacao(i)));

    const partes = [];
    const mostrarExts = aba === 'tudo' || aba === 'extensoes';
    const mostrarEfs = aba === 'tudo' || aba === 'efeitos';
    if (mostrarExts) {
      partes.push(grupo(T('Instaladas por fora do app'), migrar, {
        classe: 'novidades',
        texto: T('Migre para o app cuidar delas: instalação oficial, atualização automática e nada duplicado no Premiere.'),
        acao: migraveis.length > 1
          ? { rotulo: T('Migrar todas'), fazer: () => confirmarMigrar(migraveis) } : null,
      }));
      partes.push(grupo(T('Atualizações disponíveis'), novas, {
        classe: 'novidades',
        acao: atualizaveis.length > 1
          ? { rotulo: T('Atualizar tudo'), fazer: () => emSequencia(atualizaveis) } : null,
      }));
      partes.push(grupo(T('Instaladas'), instaladas));
      partes.push(grupo(T('Disponíveis para instalar'), paraInstalar));
      if (lista.semCatalogo === true) {
        partes.push(observacao(
          T('A lista completa do site não respondeu: aparecem só as extensões da conta e as instaladas.')));
      }
    }
    if (mostrarEfs) {
      partes.push(grupo(T('Efeitos e transições'), efs, {
        texto: T('Plug-ins nativos e grátis para o Premiere e o After Effects. Uma permissão de administrador instala todos de uma vez.'),
        acao: efPendentes.length > 1
          ? {
            rotulo: T('Instalar todos ({n})', { n: efPendentes.length }),
            fazer: () => instalarEfeitos(efPendentes),
          }
          : null,
      }));
      if (efeitos && typeof efeitos.erro === 'string') {
        partes.push(observacao(T('Efeitos e transições: {erro}', { erro: efeitos.erro })));
      }
    }
    const indisponiveisDaAba = indisponiveis.filter(
      (i) => aba === 'tudo' || (aba === 'efeitos') === (i.efeito === true));
    partes.push(grupo(T('Ainda não disponíveis no {sistema}', { sistema: ESTE_SISTEMA }),
      indisponiveisDaAba, {
        texto: T('Funcionam no {outro}. Cada uma chega ao {sistema} quando for testada nele.',
          { outro: OUTRO_SISTEMA, sistema: ESTE_SISTEMA }),
      }));

    const presentes = partes.filter((p) => p !== null);
    if (presentes.length === 0) {
      presentes.push(el('div', { class: 'vazio' },
        el('h2', {}, T('Nada por aqui ainda')),
        el('p', { class: 'sutil' },
          T('Não há extensões nem efeitos para mostrar. Confira a internet e atualize a lista.')),
        el('button', {
          class: 'secundario',
          type: 'button',
          onclick: () => {
            if (site !== '') {
              abrirUrl(site);
            }
          },
        }, T('Ver extensões no site'))));
    }
    $('lista').replaceChildren(...presentes);

    desenharResumo({ novas, migrar, instaladas, efs });
    desenharAvisoHost(listaDe(lista.hostsAbertos));
  }

  function desenharResumo({ novas, migrar, instaladas, efs }) {
    const pendentes = novas.length + efs.filter(temAtualizacao).length;
    const noPc = instaladas.length + novas.length + migrar.length +
      efs.filter((i) => instaladaDe(i) !== null).length;
    const partes = [];
    if (pendentes > 0) {
      partes.push(pendentes > 1
        ? T('{n} atualizações esperando', { n: pendentes })
        : T('{n} atualização esperando', { n: pendentes }));
    }
    if (migrar.length > 0) {
      partes.push(T('{n} para migrar', { n: migrar.length }));
    }
    let texto;
    if (partes.length > 0) {
      texto = T('{partes} · {n} no computador', { partes: partes.join(' · '), n: noPc });
    } else if (noPc > 0) {
      texto = T('{n} no computador, tudo em dia', { n: noPc });
    } else {
      texto = T('Nada instalado neste computador ainda');
    }
    $('resumo').textContent = texto;
  }

  function nomeDoProcesso(nome) {
    const texto = textoDe(nome);
    return proprio(NOME_HOST, texto) ? NOME_HOST[texto] : texto.replace(/\.exe$/i, '');
  }

  function desenharAvisoHost(hosts) {
    if (hosts.length === 0) {
      mostrar('aviso-host', false);
      return;
    }
    const nomes = hosts.map(nomeDoProcesso).join(T(' e '));
    $('aviso-host').textContent = hosts.length > 1
      ? T('{nomes} abertos. Feche os programas da Adobe para instalar, atualizar ou desinstalar.', { nomes })
      : T('{nomes} aberto. Feche os programas da Adobe para instalar, atualizar ou desinstalar.', { nomes });
    mostrar('aviso-host', true);
  }

  // ---------------------------------------------------------------- one card

  function selosHost(item) {
    return listaDe(item.hosts).map((host) => {
      const texto = textoDe(host);
      const nome = proprio(NOME_HOST_CURTO, texto) ? NOME_HOST_CURTO[texto] : texto;
      const logo = logoHost(texto);
      if (!logo) {
        return el('span', { class: 'host-nome' }, nome);
      }
      return el('span', {
        class: 'selo-host',
        role: 'img',
        title: T('Roda no {nome}', { nome }),
        'aria-label': nome,
      }, logo);
    });
  }

  function linhaVersao(item) {
    const inst = instaladaDe(item);
    const fora = externas(item);
    if (inst === null && fora.length > 0) {
      return T('Versão {v}, instalada por fora do app', { v: textoOuNada(fora[0].versao) || '?' });
    }
    if (temAtualizacao(item)) {
      return el('span', { class: 'versoes' },
        el('b', {}, inst ? textoOuNada(inst.versao) || '?' : '?'),
        el('span', { class: 'seta' }, ' → '),
        el('b', {}, ultimaDe(item) || '?'));
    }
    if (inst !== null) {
      return T('Versão {v}', { v: textoOuNada(inst.versao) || '?' });
    }
    if (ultimaDe(item) !== null) {
      return T('Versão {v} disponível', { v: ultimaDe(item) });
    }
    return T('Sem versão publicada ainda');
  }

  function juntarComPontos(partes) {
    const saida = [];
    for (const parte of partes) {
      if (saida.length > 0) {
        saida.push(el('span', { class: 'ponto', 'aria-hidden': 'true' }));
      }
      saida.push(parte);
    }
    return saida;
  }

  function textoMudancas(mudancas) {
    return mudancas.map((m) =>
      T('Versão {v}', { v: textoDe(m.version) }) + '\n' + (textoOuNada(m.notes) || T('(sem notas)')))
      .join('\n\n');
  }

  function textoMigrar(item) {
    const fora = externas(item);
    const comum = fora.some((c) => c.local === 'comum');
    const frases = [];
    if (comum) {
      frases.push(T('Instalada por outro instalador, para todos os usuários do {sistema}: assim ela não se atualiza sozinha.', { sistema: ESTE_SISTEMA }));
    } else if (fora.length > 0) {
      frases.push(T('Instalada por fora do app, numa pasta com outro nome: assim ela não se atualiza sozinha.'));
    } else {
      frases.push(T('Esta cópia não tem a assinatura oficial e só abre com o modo de desenvolvedor da Adobe ligado.'));
    }
    if (instaladaDe(item) !== null && fora.length > 0) {
      frases.push(T('Ao lado da do app, o Premiere vê duas cópias.'));
    }
    frases.push(T('Migrar instala a versão oficial pelo app e guarda a cópia antiga; licença e preferências continuam.'));
    if (comum) {
      frases.push(NO_MAC ? T('O Mac pede a senha de administrador.') : T('O Windows pede permissão de administrador.'));
    }
    return frases.join(' ');
  }

  function desenharItem(item) {
    const inst = instaladaDe(item);
    const nome = textoDe(item.nome) || item.slug;
    const ultima = ultimaDe(item);

    const selos = [];
    if (temAtualizacao(item)) {
      selos.push(el('span', { class: 'selo alerta' }, T('Nova versão')));
    } else if (inst !== null && ultima !== null && inst.versao === ultima) {
      selos.push(el('span', { class: 'selo ok' }, T('Em dia')));
    }
    if (item.efeito) {
      selos.push(el('span', { class: 'selo' }, item.transicao ? T('Transições') : T('Efeito')));
    }
    if (item.semSuporteAqui === true) {
      selos.push(el('span', { class: 'selo alerta' }, T('Sem suporte no Mac')));
    } else if (!serveAqui(item)) {
      selos.push(el('span', { class: 'selo' }, T('Só {sistema}', { sistema: OUTRO_SISTEMA })));
    }

    const sub = [linhaVersao(item)];
    const hosts = selosHost(item);
    if (hosts.length > 0) {
      sub.push(el('span', { class: 'selos-host' }, hosts));
    }
    if (ehLink(item)) {
      sub.push(el('span', { class: 'dev' }, T('desenvolvimento')));
    }

    const acoes = [];
    if (botaoMigrar(item)) {
      acoes.push(el('button', { class: 'primario', type: 'button', onclick: () => confirmarMigrar([item]) },
        T('Migrar para o app')));
    } else if (botaoInstalar(item)) {
      acoes.push(el('button', { class: 'primario', type: 'button', onclick: () => instalar(item) },
        inst !== null ? T('Atualizar') : T('Instalar')));
    }
    if (botaoDesinstalar(item)) {
      acoes.push(el('button', { class: 'texto-btn', type: 'button', onclick: () => confirmarDesinstalar(item) },
        T('Desinstalar')));
    }

    const mudancas = listaDe(item.mudancas).filter(eObjeto);
    const notas = temAtualizacao(item) && mudancas.length > 0
      ? el('details', { class: 'mudancas' },
        el('summary', {}, T('O que muda nesta versão')),
        el('pre', {}, textoMudancas(mudancas)))
      : null;

    const obs = [];
    if (ehLink(item)) {
      obs.push(T('Instalação de desenvolvimento (link): o app não mexe nela.'));
    }
    if (item.semSuporteAqui === true) {
      obs.push(T('Ainda não tem suporte para o Mac. Por enquanto, só funciona no Windows.'));
    } else if (!serveAqui(item)) {
      obs.push(T('Ainda não está pronta para o {sistema}. Quando estiver, aparece aqui para instalar.', { sistema: ESTE_SISTEMA }));
    } else if (item.efeito && (inst === null || temAtualizacao(item)) && ultima !== null) {
      obs.push(T('Vai para a pasta de plug-ins da Adobe, que vale para o Premiere e o After Effects: o Windows pede permissão de administrador.'));
    }
    if (antigasDe(item).length > 0) {
      obs.push(inst !== null
        ? T('A versão antiga (do Google Drive) também está instalada e aparece duplicada no Premiere. Desinstalar tira as duas.')
        : T('Você tem a versão antiga (do Google Drive). Instalar põe a nova, que se atualiza sozinha, e tira a antiga.'));
    }
    if (podeMexer(item) && precisaMigrar(item)) {
      obs.push(textoMigrar(item));
    }
    if (textoOuNada(item.aviso)) {
      obs.push(item.aviso);
    }

    return el('article', { class: 'ext' + (temAtualizacao(item) ? ' novidade' : ''), 'data-slug': item.slug },
      el('div', { class: 'ext-topo' },
        el('div', { class: 'icone', title: nome }, iconeDe(item)),
        el('div', { class: 'ext-info' },
          el('div', { class: 'ext-nome' }, el('span', { class: 'nome' }, nome), selos),
          textoOuNada(item.resumo) ? el('div', { class: 'ext-resumo' }, item.resumo) : null,
          el('div', { class: 'ext-sub' }, juntarComPontos(sub))),
        acoes.length > 0 ? el('div', { class: 'ext-acoes' }, acoes) : null),
      notas,
      obs.map(observacao));
  }

  function mostrarAba(nome) {
    if (nome !== 'tudo' && nome !== 'extensoes' && nome !== 'efeitos') {
      return;
    }
    aba = nome;
    for (const botao of document.querySelectorAll('#abas .aba')) {
      const ativa = botao.dataset.aba === nome;
      botao.classList.toggle('ativa', ativa);
      botao.setAttribute('aria-selected', String(ativa));
    }
    if (ultimaLista !== null) {
      desenharLista(ultimaLista, ultimosEfeitos);
    }
  }

  // ---------------------------------------------------------------- the page lock and progress

  function travar(on) {
    ocupado = on;
    if (on) {
      sessaoDaOperacao = sessao;
    }
    const botoes = document.querySelectorAll(
      '#lista .ext button, #lista .acao-grupo, #abas .aba, #btn-recarregar');
    for (const botao of botoes) {
      botao.disabled = on;
    }
  }

  // Items chosen by an account that signed out meanwhile are not acted on for the next one.
  const sessaoMudou = () => sessaoDaOperacao !== sessao;

  // After a sign-out nothing of the old list is drawn: whatever the outcome, whoever is signed
  // in now gets their own list.
  function terminarOperacao(tudoCerto) {
    travar(false);
    if (tudoCerto || sessaoMudou()) {
      carregar();
    }
  }

  function cartaoDe(slug) {
    return typeof slug === 'string'
      ? document.querySelector('#lista [data-slug="' + CSS.escape(slug) + '"]')
      : null;
  }

  function barraDe(slug) {
    const cartao = cartaoDe(slug);
    if (!cartao) {
      return null;
    }
    let area = cartao.querySelector(':scope > .progresso-area');
    if (!area) {
      area = el('div', { class: 'progresso-area' },
        el('div', { class: 'progresso' }, el('div', { class: 'progresso-barra' })),
        el('div', { class: 'progresso-texto', role: 'status' }));
      cartao.append(area);
    }
    area.querySelector('.progresso-texto').classList.remove('falhou');
    return {
      barra: (pct) => {
        area.querySelector('.progresso-barra').style.width = pct + '%';
      },
      texto: (t) => {
        area.querySelector('.progresso-texto').textContent = t;
      },
      falhou: () => area.querySelector('.progresso-texto').classList.add('falhou'),
    };
  }

  function textoFase(fase) {
    switch (fase) {
      case 'conferindo': return T('Conferindo a versão…');
      case 'baixado': return T('Baixado e conferido.');
      case 'instalando': return T('Instalando…');
      case 'permissao':
        return NO_MAC
          ? T('Digite a senha de administrador do Mac…')
          : T('Confirme a permissão de administrador na janela do Windows…');
      case 'pronto': return T('Pronto.');
      default: return textoDe(fase);
    }
  }

  const bytes = (v) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);
  const mb = (v) => (bytes(v) / 1048576).toFixed(1);

  function textoBaixando(p) {
    const total = bytes(p.total);
    return total !== 0
      ? T('Baixando… {r} de {t} MB', { r: mb(p.recebidos), t: mb(total) })
      : T('Baixando… {r} MB', { r: mb(p.recebidos) });
  }

  function falhou(slug, erro) {
    const area = barraDe(slug);
    if (area) {
      area.barra(0);
      area.texto(mensagem(erro));
      area.falhou();
    }
  }

  function instalou(slug, versao) {
    const area = barraDe(slug);
    if (area) {
      area.texto(T('Versão {v} instalada. Abra o Premiere ou o After Effects para usar.', { v: textoDe(versao) }));
    }
  }

  function aoProgresso(evento) {
    const p = eObjeto(evento) ? evento.payload : null;
    if (!eObjeto(p) || typeof p.slug !== 'string') {
      return;
    }
    if (p.slug === SLUG_DO_APP) {
      notasDaFaixaApp(textoBaixando(p), false);
      return;
    }
    const area = barraDe(p.slug);
    if (!area) {
      return;
    }
    if (p.fase === 'baixando') {
      const total = bytes(p.total);
      area.barra(total !== 0 ? Math.min(100, Math.round(bytes(p.recebidos) / total * 100)) : 0);
      area.texto(textoBaixando(p));
      return;
    }
    if (p.fase === 'pronto' || p.fase === 'baixado') {
      area.barra(100);
    }
    area.texto(textoFase(p.fase));
  }

  // ---------------------------------------------------------------- operations

  function instalar(item) {
    if (item.efeito) {
      instalarEfeitos([item]);
    } else {
      emSequencia([item]);
    }
  }

  // One extension at a time: the native side swaps one folder at a time.
  async function emSequencia(itens) {
    travar(true);
    let tudoCerto = true;
    for (const item of itens) {
      if (sessaoMudou()) {
        break;
      }
      try {
        instalou(item.slug, await invocar('instalar', { slug: item.slug }));
      } catch (erro) {
        falhou(item.slug, erro);
        tudoCerto = false;
      }
    }
    await esperar(PAUSA_FINAL_MS);
    terminarOperacao(tudoCerto);
  }

  async function instalarEfeitos(itens) {
    travar(true);
    let tudoCerto = true;
    for (let i = 0; i < itens.length && !sessaoMudou(); i += EFEITOS_POR_CHAMADA) {
      const parte = itens.slice(i, i + EFEITOS_POR_CHAMADA);
      try {
        const resultados = await invocar('instalar_efeitos', { slugs: parte.map((it) => it.slug) });
        for (const r of listaDe(resultados).filter(eObjeto)) {
          if (r.erro !== null && r.erro !== undefined) {
            falhou(r.slug, r.erro);
            tudoCerto = false;
          } else {
            instalou(r.slug, r.versao);
          }
        }
      } catch (erro) {
        for (const item of parte) {
          falhou(item.slug, erro);
        }
        tudoCerto = false;
      }
    }
    await esperar(PAUSA_FINAL_MS);
    terminarOperacao(tudoCerto);
  }

  async function migrarExtensoes(itens) {
    travar(true);
    let tudoCerto = true;
    for (const item of itens) {
      if (sessaoMudou()) {
        break;
      }
      try {
        const versao = await invocar('migrar', { slug: item.slug });
        const area = barraDe(item.slug);
        if (area) {
          area.texto(T('Versão {v} instalada pelo app. A partir de agora ela se atualiza por aqui.', { v: textoDe(versao) }));
        }
      } catch (erro) {
        falhou(item.slug, erro);
        tudoCerto = false;
      }
    }
    await esperar(PAUSA_FINAL_MS);
    terminarOperacao(tudoCerto);
  }

  async function desinstalar(item) {
    travar(true);
    try {
      await invocar(item.efeito ? 'desinstalar_efeito' : 'desinstalar', { slug: item.slug });
    } catch (erro) {
      falhou(item.slug, erro);
      terminarOperacao(false);
      return;
    }
    terminarOperacao(true);
  }

  // ---------------------------------------------------------------- confirmation dialog

  function abrirConfirmar(titulo, texto, rotulo, perigo, acao) {
    pendente = acao;
    $('confirmar-titulo').textContent = titulo;
    $('confirmar-texto').textContent = texto;
    const sim = $('btn-confirmar-sim');
    sim.textContent = rotulo;
    sim.className = perigo ? 'perigo' : 'primario';
    abrirDialogo($('dlg-confirmar'));
  }

  function confirmarSim() {
    fecharDialogo($('dlg-confirmar'));
    const acao = pendente;
    pendente = null;
    if (acao) {
      acao();
    }
  }

  const nomeDoItem = (item) => textoDe(item.nome) || item.slug;

  function confirmarMigrar(itens) {
    const varios = itens.length > 1;
    const nomes = itens.map(nomeDoItem).join(', ');
    let texto = varios
      ? T('O app baixa a versão oficial de {nomes}, instala na pasta dele e guarda a cópia antiga fora do Premiere (nada é apagado). A licença e as preferências continuam. Depois disso, as atualizações chegam por aqui.', { nomes })
      : T('O app baixa a versão oficial, instala na pasta dele e guarda a cópia antiga fora do Premiere (nada é apagado). A licença e as preferências continuam. Depois disso, as atualizações chegam por aqui.');
    if (itens.some((i) => externas(i).some((c) => c.local === 'comum'))) {
      texto += ' ' + (NO_MAC
        ? T('O Mac vai pedir a senha de administrador para tirar a cópia de todos os usuários.')
        : T('O Windows vai pedir permissão de administrador para tirar a cópia de todos os usuários.'));
    }
    abrirConfirmar(
      varios ? T('Migrar {n} extensões para o app?', { n: itens.length }) : T('Migrar {nome} para o app?', { nome: nomes }),
      texto, T('Migrar'), false, () => migrarExtensoes(itens));
  }

  function textoDesinstalar(item) {
    if (item.efeito) {
      return T('O efeito sai do Premiere e do After Effects; projetos que o usam vão mostrar o efeito como ausente. O Windows pede permissão de administrador. Dá para instalar de novo a qualquer momento.');
    }
    if (antigasDe(item).length > 0) {
      return T('A extensão sai do Premiere e do After Effects, junto com a versão antiga do Google Drive. Suas preferências continuam; dá para instalar de novo a qualquer momento.');
    }
    return T('A extensão sai do Premiere e do After Effects. Suas preferências e a licença continuam; dá para instalar de novo a qualquer momento.');
  }

  function confirmarDesinstalar(item) {
    abrirConfirmar(T('Desinstalar {nome}?', { nome: nomeDoItem(item) }), textoDesinstalar(item),
      T('Desinstalar'), true, () => desinstalar(item));
  }

  function abrirDialogo(dialogo) {
    if (!dialogo.open) {
      dialogo.showModal();
    }
  }

  function fecharDialogo(dialogo) {
    if (dialogo.open) {
      dialogo.close();
    }
  }

  // ---------------------------------------------------------------- diagnostics

  async function abrirDiagnostico() {
    const numero = ++diagnosticoAtual;
    const area = $('txt-diagnostico');
    area.value = T('Coletando…');
    abrirDialogo($('dlg-diagnostico'));
    let texto;
    try {
      texto = textoDe(await invocar('diagnostico'));
    } catch (erro) {
      texto = mensagem(erro);
    }
    if (numero === diagnosticoAtual) {
      area.value = texto;
    }
  }

  async function copiarDiagnostico() {
    const area = $('txt-diagnostico');
    let copiou = false;
    try {
      await navigator.clipboard.writeText(area.value);
      copiou = true;
    } catch (erro) {
      area.focus();
      area.select();
      try {
        copiou = document.execCommand('copy') === true;
      } catch (erroCopia) {
        copiou = false;
      }
    }
    const botao = $('btn-copiar');
    if (!copiou) {
      // Left selected, so the user can copy it by hand.
      area.focus();
      area.select();
      return;
    }
    botao.textContent = T('Copiado');
    clearTimeout(copiarVolta);
    copiarVolta = setTimeout(() => {
      botao.textContent = T('Copiar');
    }, COPIADO_MS);
  }

  // ---------------------------------------------------------------- application update banner

  // The notes line keeps to one line, cut at its end; a failure wraps instead, so that the
  // reason can be read whole.
  function notasDaFaixaApp(texto, falhou) {
    const notas = $('faixa-app-notas');
    notas.textContent = texto;
    notas.classList.toggle('falhou', falhou);
  }

  async function procurarAtualizacaoDoApp() {
    let nova;
    try {
      nova = await invocar('app_procurar_atualizacao');
    } catch (erro) {
      return;
    }
    if (!eObjeto(nova) || textoOuNada(textoDe(nova.versao)) === null) {
      return;
    }
    $('faixa-app-titulo').textContent = T('Vantorell App {v} disponível', { v: textoDe(nova.versao) });
    notasDaFaixaApp(textoDe(nova.notas), false);
    mostrar('faixa-app', true);
  }

  async function atualizarApp() {
    $('btn-app-depois').disabled = true;
    $('btn-app-atualizar').disabled = true;
    notasDaFaixaApp(T('Conferindo a assinatura e preparando…'), false);
    try {
      await invocar('app_instalar_atualizacao');
      // On success the program restarts and this page goes away.
    } catch (erro) {
      notasDaFaixaApp(mensagem(erro), true);
      $('btn-app-depois').disabled = false;
      $('btn-app-atualizar').disabled = false;
    }
  }

  // ---------------------------------------------------------------- queue banner and notices

  function nomeDe(slug) {
    const texto = textoDe(slug);
    const itens = ultimaLista !== null ? listaDe(ultimaLista.itens).filter(itemValido) : [];
    const item = itens.find((i) => i.slug === texto);
    return item ? nomeDoItem(item) : texto;
  }

  function mostrarFila(estado) {
    if (!eObjeto(estado)) {
      return;
    }
    ultimaFila = estado;
    if (avisoAberto !== null) {
      return;
    }
    const fila = listaDe(estado.fila);
    if (fila.length === 0) {
      mostrar('faixa-fila', false);
      return;
    }
    const nomes = fila.map(nomeDe).join(', ');
    $('faixa-fila-titulo').textContent = fila.length > 1
      ? T('Atualizações na fila: {nomes}', { nomes })
      : T('{nomes}: atualização na fila', { nomes });
    $('faixa-fila-texto').textContent = listaDe(estado.hostsAbertos).length > 0
      ? T('Entra quando você fechar o Premiere e o After Effects. Pode minimizar esta janela; o app espera.')
      : T('Instalando…');
    mostrar('btn-fila-voltar', false);
    mostrar('faixa-fila', true);
  }

  async function mostrarAvisos() {
    let avisos;
    try {
      avisos = await invocar('avisos_pendentes');
    } catch (erro) {
      return;
    }
    const validos = listaDe(avisos).filter(eObjeto);
    if (validos.length === 0) {
      return;
    }
    avisoAberto = validos[0];
    pendentesAviso.push(...validos.slice(1));
    desenharAviso();
  }

  function desenharAviso() {
    $('faixa-fila-titulo').textContent = nomeDe(avisoAberto.slug);
    $('faixa-fila-texto').textContent = textoDe(avisoAberto.texto);
    mostrar('btn-fila-voltar', avisoAberto.tipo === 'sem_batimento');
    mostrar('faixa-fila', true);
  }

  function fecharFaixaFila() {
    if (pendentesAviso.length > 0) {
      avisoAberto = pendentesAviso.shift();
      desenharAviso();
      return;
    }
    avisoAberto = null;
    mostrar('faixa-fila', false);
    invocar('estado_fila').then(mostrarFila, () => {});
  }

  async function voltarVersao() {
    if (avisoAberto === null) {
      return;
    }
    const aviso = avisoAberto;
    const botao = $('btn-fila-voltar');
    botao.disabled = true;
    try {
      await invocar('voltar_versao', { slug: textoDe(aviso.slug) });
      if (avisoAberto === aviso) {
        avisoAberto = {
          ...aviso,
          tipo: 'voltou',
          texto: T('Versão anterior de volta. Abra o Premiere para conferir.'),
        };
        desenharAviso();
      }
      carregar();
    } catch (erro) {
      if (avisoAberto === aviso) {
        $('faixa-fila-texto').textContent = mensagem(erro);
      }
    } finally {
      botao.disabled = false;
    }
  }

  // ---------------------------------------------------------------- events

  const payloadDe = (evento) => (eObjeto(evento) ? evento.payload : undefined);

  function aoResultadoDaFila(evento) {
    const r = payloadDe(evento);
    if (!eObjeto(r)) {
      return;
    }
    if (r.erro !== null && r.erro !== undefined) {
      falhou(r.slug, r.erro);
      return;
    }
    instalou(r.slug, r.versao);
    carregar();
  }

  function aoAvisos() {
    mostrarAvisos();
    carregar();
  }

  function aoFilaSegura() {
    $('faixa-fila-texto').textContent = T('O app ficou minimizado esperando o Premiere fechar.');
  }

  function aoFocar() {
    if (!ocupado && ultimaLista !== null && telaAtual === 'app') {
      carregar();
    }
  }

  // ---------------------------------------------------------------- wiring

  function ligarJanela() {
    let janela = null;
    try {
      janela = typeof casca.janelaAtual === 'function' ? casca.janelaAtual() : null;
    } catch (erro) {
      janela = null;
    }
    const operar = (nome) => () => {
      if (janela && typeof janela[nome] === 'function') {
        Promise.resolve().then(() => janela[nome]()).catch(() => {});
      }
    };
    $('jan-min').addEventListener('click', operar('minimizar'));
    $('jan-max').addEventListener('click', operar('alternarMaximizar'));
    $('jan-fechar').addEventListener('click', operar('fechar'));
  }

  function ligarEventos() {
    ligarJanela();
    $('btn-tentar').addEventListener('click', iniciar);
    $('btn-entrar').addEventListener('click', entrarPeloSite);
    $('btn-reabrir').addEventListener('click', reabrir);
    $('btn-cancelar-login').addEventListener('click', cancelarLogin);
    $('btn-conta').addEventListener('click', alternarMenuConta);
    document.addEventListener('click', fecharMenuConta);
    $('btn-abrir-conta').addEventListener('click', abrirConta);
    $('btn-sair').addEventListener('click', sair);
    $('btn-recarregar').addEventListener('click', carregar);
    for (const botao of document.querySelectorAll('#abas .aba')) {
      botao.addEventListener('click', () => mostrarAba(botao.dataset.aba));
    }
    window.addEventListener('focus', aoFocar);
    $('btn-diagnostico').addEventListener('click', abrirDiagnostico);
    $('btn-copiar').addEventListener('click', copiarDiagnostico);
    for (const botao of document.querySelectorAll('[data-fechar]')) {
      botao.addEventListener('click', () => fecharDialogo(botao.closest('dialog')));
    }
    $('btn-confirmar-sim').addEventListener('click', confirmarSim);
    $('btn-app-depois').addEventListener('click', () => mostrar('faixa-app', false));
    $('btn-app-atualizar').addEventListener('click', atualizarApp);
    $('btn-fila-ok').addEventListener('click', fecharFaixaFila);
    $('btn-fila-voltar').addEventListener('click', voltarVersao);

    casca.ouvir('progresso', aoProgresso);
    casca.ouvir('fila', (evento) => mostrarFila(payloadDe(evento)));
    casca.ouvir('fila-resultado', aoResultadoDaFila);
    casca.ouvir('fila-segura', aoFilaSegura);
    casca.ouvir('avisos', aoAvisos);
  }

  async function comecar() {
    let codigo = 'pt';
    try {
      const r = await invocar('idioma');
      if (typeof r === 'string') {
        codigo = r;
      }
    } catch (erro) {
      codigo = 'pt';
    }
    definirIdioma(codigo);
    iniciar();
    procurarAtualizacaoDoApp();
    invocar('estado_fila').then(mostrarFila, () => {});
    mostrarAvisos();
  }

  ligarEventos();
  comecar();
})();
