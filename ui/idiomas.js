// Provisional: the real texts and translation come with the real page.
'use strict';
const TEXTOS = Object.freeze({
  pt: Object.freeze({ carregando: 'Carregando…', falhou: 'Não foi possível carregar.' }),
  en: Object.freeze({ carregando: 'Loading…', falhou: 'Could not load.' }),
  jp: Object.freeze({ carregando: '読み込み中…', falhou: '読み込めませんでした。' }),
});
