// Test stand-in until the real icons land: the same globals, plain shapes.
'use strict';
const SVG_NS = 'http://www.w3.org/2000/svg';
function iconeDe(item) {
  const s = document.createElementNS(SVG_NS, 'svg');
  s.setAttribute('viewBox', '0 0 24 24');
  s.setAttribute('width', '24');
  s.setAttribute('height', '24');
  s.setAttribute('data-tipo', item.transicao ? 'transicao' : item.efeito ? 'efeito' : 'extensao');
  const c = document.createElementNS(SVG_NS, 'circle');
  c.setAttribute('cx', '12'); c.setAttribute('cy', '12'); c.setAttribute('r', '8');
  s.append(c);
  return s;
}
function logoHost(host) {
  if (host !== 'premiere' && host !== 'aftereffects') return null;
  const s = document.createElementNS(SVG_NS, 'svg');
  s.setAttribute('viewBox', '0 0 240 234');
  return s;
}
