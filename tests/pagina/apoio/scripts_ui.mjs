// Loads the page's plain scripts into a fresh script context, as the page does, without a DOM.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const PASTA_UI = fileURLToPath(new URL('../../../ui/', import.meta.url));

export function lerUi(nome) {
  return readFileSync(PASTA_UI + nome, 'utf8');
}

// Runs the named ui scripts in order in one context; `valor(expr)` reads their globals.
export function carregar(...nomes) {
  const documento = { documentElement: { lang: '' }, body: null };
  const contexto = vm.createContext({ document: documento });
  for (const nome of nomes) {
    vm.runInContext(lerUi(nome), contexto, { filename: nome });
  }
  return { documento, valor: (expr) => vm.runInContext(expr, contexto) };
}
