// Icons of the cards and logos of the host programs, drawn here so the page needs no network.
// A drawing is a list of [element name, attributes] in a 24 x 24 box, drawn as lines. The
// catalog decides what is shown: a product without a drawing of its own takes its kind's.
'use strict';

const ICONES = (() => {
  // A point sending out rings; the free edition is the same product under another slug.
  const ostrel = Object.freeze([
    ['circle', { cx: '12', cy: '12', r: '2.5' }],
    ['path', { d: 'M8 8a5.7 5.7 0 0 0 0 8' }],
    ['path', { d: 'M16 8a5.7 5.7 0 0 1 0 8' }],
    ['path', { d: 'M5 5a9.9 9.9 0 0 0 0 14' }],
    ['path', { d: 'M19 5a9.9 9.9 0 0 1 0 14' }],
  ]);
  return Object.freeze({
    ostrel,
    'ostrel-free': ostrel,
    // Two clips on a line, cut between them.
    trimline: Object.freeze([
      ['rect', { x: '2.5', y: '8', width: '7', height: '8', rx: '1.5' }],
      ['rect', { x: '14.5', y: '8', width: '7', height: '8', rx: '1.5' }],
      ['path', { d: 'M12 4v16' }],
    ]),
    // A quill.
    quillmoss: Object.freeze([
      ['path', { d: 'M20 4c-7 .5-12 5.5-14 14' }],
      ['path', { d: 'M20 4c-.5 6-4.5 10.5-11 11.5' }],
      ['path', { d: 'M4 20l2-2' }],
    ]),
  });
})();

const GENERICOS = Object.freeze({
  // A puzzle piece.
  extensao: Object.freeze([
    ['path', { d: 'M3.5 7.5H8a2.5 2.5 0 1 1 4 0h4.5V12a2.5 2.5 0 1 1 0 4v4.5h-13z' }],
  ]),
  // Two four-pointed sparkles.
  efeito: Object.freeze([
    ['path', { d: 'M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z' }],
    ['path', { d: 'M19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z' }],
  ]),
  // Two overlapping frames.
  transicao: Object.freeze([
    ['rect', { x: '2', y: '5', width: '13', height: '10', rx: '1.5' }],
    ['rect', { x: '9', y: '9', width: '13', height: '10', rx: '1.5' }],
  ]),
});

// The host programs' rounded square, in a 240 x 234 box.
const LOGO_FUNDO =
  'M42.5,0h155C221,0,240,19,240,42.5v149c0,23.5-19,42.5-42.5,42.5h-155C19,234,0,215,0,191.5v-149 C0,19,19,0,42.5,0z';

// Each host's two letters as filled outlines (even-odd, so the counters stay open).
const LOGOS_HOST = Object.freeze({
  premiere: Object.freeze([
    'M52 60H108A35 35 0 0 1 108 130H76V172H52Z M76 82H106A13 13 0 0 1 106 108H76Z',
    'M134 96H156V112C162 100 172 94 188 94V118C170 118 158 124 156 138V172H134Z',
  ]),
  aftereffects: Object.freeze([
    'M30 172L70 62H94L134 172H110L102 148H62L54 172Z M68.7 128H95.3L82 88Z',
    'M142 134A35 35 0 0 1 212 134V142H164A13 13 0 0 0 188.3 148.5L205.7 154.1A35 35 0 0 1 142 134Z M164 128A13 13 0 0 1 190 128Z',
  ]),
});

// The two builders; their helper stays private to this file.
const [iconeDe, logoHost] = (() => {
  const SVG_NS = 'http://www.w3.org/2000/svg';

  function elementoSvg(nome, atributos) {
    const elemento = document.createElementNS(SVG_NS, nome);
    for (const [chave, valor] of Object.entries(atributos)) {
      elemento.setAttribute(chave, String(valor));
    }
    return elemento;
  }

  // The 24 x 24 icon of a card item. The slug only picks among the drawings above; an inherited
  // member name such as "constructor" is no drawing.
  function iconeDe(item) {
    const tipo = item && item.efeito ? (item.transicao ? 'transicao' : 'efeito') : 'extensao';
    const slug = item && typeof item.slug === 'string' ? item.slug : '';
    const desenho = Object.hasOwn(ICONES, slug) ? ICONES[slug] : GENERICOS[tipo];
    const svg = elementoSvg('svg', {
      viewBox: '0 0 24 24',
      width: '24',
      height: '24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': '2.2',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      'aria-hidden': 'true',
    });
    for (const [nome, atributos] of desenho) {
      svg.appendChild(elementoSvg(nome, atributos));
    }
    return svg;
  }

  // A host's logo, or null for a host without one (the badge then shows the plain name).
  function logoHost(host) {
    if (typeof host !== 'string' || !Object.hasOwn(LOGOS_HOST, host)) {
      return null;
    }
    const svg = elementoSvg('svg', { viewBox: '0 0 240 234', 'aria-hidden': 'true' });
    svg.appendChild(elementoSvg('path', { d: LOGO_FUNDO, fill: '#00005B' }));
    for (const letra of LOGOS_HOST[host]) {
      svg.appendChild(elementoSvg('path', { d: letra, fill: '#9999FF', 'fill-rule': 'evenodd' }));
    }
    return svg;
  }

  return [iconeDe, logoHost];
})();
