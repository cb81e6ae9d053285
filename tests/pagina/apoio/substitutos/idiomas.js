// Test stand-in until the real text tables land: the same globals, a few rows.
'use strict';
const TEXTOS = {
  en: {
    'Minimizar': 'Minimize', 'Maximizar': 'Maximize', 'Fechar': 'Close',
    'Entrar na conta': 'Sign in', 'Versão {v}': 'Version {v}', 'Suas extensões': 'Your extensions',
    'Confira se o código no site é este e clique em <b>Autorizar este computador</b>.':
      'Check that the code on the site matches this one and click <b>Authorize this computer</b>.',
  },
  jp: {
    'Minimizar': '最小化', 'Entrar na conta': 'ログイン', 'Suas extensões': '拡張機能',
  },
};
let idiomaAtual = 'pt';
function T(pt, vars) {
  const mapa = idiomaAtual === 'pt' ? null : TEXTOS[idiomaAtual];
  const modelo = mapa && Object.prototype.hasOwnProperty.call(mapa, pt) && mapa[pt] ? mapa[pt] : pt;
  return modelo.replace(/\{([A-Za-z0-9_]+)\}/g, (m, n) =>
    vars && Object.prototype.hasOwnProperty.call(vars, n) ? String(vars[n]) : m);
}
function traduzirPagina() {
  for (const e of document.querySelectorAll('[data-rico]')) {
    e.innerHTML = T(e.innerHTML.trim());
  }
  const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = w.nextNode(); n; n = w.nextNode()) {
    if (n.parentElement.closest('script, [data-rico]')) continue;
    const t = n.nodeValue.trim();
    if (t) n.nodeValue = T(t);
  }
  for (const e of document.querySelectorAll('[title], [aria-label]')) {
    for (const a of ['title', 'aria-label']) {
      if (e.hasAttribute(a)) e.setAttribute(a, T(e.getAttribute(a)));
    }
  }
}
function definirIdioma(codigo) {
  idiomaAtual = codigo === 'en' || codigo === 'jp' ? codigo : 'pt';
  document.documentElement.lang = { pt: 'pt-BR', en: 'en', jp: 'ja' }[idiomaAtual];
  if (idiomaAtual !== 'pt') traduzirPagina();
}
