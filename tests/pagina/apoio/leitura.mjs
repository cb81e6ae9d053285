// Reads the drawn list back out of the page, as plain data the tests can compare.

export function gruposDesenhados(p) {
  return p.avaliar(() => [...document.querySelectorAll('#lista > *')].map((no) => {
    if (no.classList.contains('grupo')) {
      const titulo = no.querySelector('.grupo-titulo');
      return {
        titulo: titulo.querySelector('.grupo-nome').textContent,
        novidades: titulo.classList.contains('novidades'),
        contagem: titulo.querySelector('.contagem').textContent,
        acao: titulo.querySelector('.acao-grupo')?.textContent ?? null,
        texto: no.querySelector(':scope > .grupo-texto')?.textContent ?? null,
        cartoes: [...no.querySelectorAll(':scope > .ext')].map((c) => c.dataset.slug),
      };
    }
    return { nota: no.textContent, classe: no.className };
  }));
}

export function cartao(p, slug) {
  return p.avaliar((s) => {
    const c = document.querySelector('#lista [data-slug="' + CSS.escape(s) + '"]');
    if (!c) {
      return null;
    }
    return {
      novidade: c.classList.contains('novidade'),
      nome: c.querySelector('.ext-nome .nome').textContent,
      selos: [...c.querySelectorAll('.ext-nome .selo')].map((e) => e.textContent),
      resumo: c.querySelector('.ext-resumo')?.textContent ?? null,
      sub: c.querySelector('.ext-sub').textContent,
      hosts: [...c.querySelectorAll('.ext-sub .selo-host')].map((e) => [e.getAttribute('title'), e.getAttribute('aria-label')]),
      botoes: [...c.querySelectorAll('.ext-acoes button')].map((b) => b.textContent),
      mudancas: c.querySelector('.mudancas pre')?.textContent ?? null,
      obs: [...c.querySelectorAll(':scope > .observacao')].map((e) => e.textContent),
    };
  }, slug);
}

export function progresso(p, slug) {
  return p.avaliar((s) => {
    const c = document.querySelector('#lista [data-slug="' + CSS.escape(s) + '"]');
    const area = c && c.querySelector('.progresso-area');
    if (!area) {
      return null;
    }
    return {
      largura: area.querySelector('.progresso > *').style.width,
      texto: area.querySelector('.progresso-texto').textContent,
      falhou: area.querySelector('.progresso-texto').classList.contains('falhou'),
    };
  }, slug);
}

export async function esperarLista(p) {
  await p.esperar(() => document.querySelectorAll('#lista .ext, #lista .vazio').length > 0 &&
    !document.getElementById('btn-recarregar').classList.contains('girando'));
}
