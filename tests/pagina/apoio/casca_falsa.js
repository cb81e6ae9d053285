// A stand-in for the shell's window.casca, injected before the page's own scripts. It answers
// each command from a scripted table (window.__roteiroCasca), records every call, and lets the
// test hold a call open, answer it later and emit events. Answers are deep copies, as the
// real bridge hands out freshly parsed JSON.
(() => {
  'use strict';
  const roteiro = window.__roteiroCasca || {};
  const respostas = Object.assign({}, roteiro.respostas || {});
  const usadas = {};
  const chamadas = [];
  const abertos = [];
  const janela = [];
  const copiados = [];
  const pendentes = [];
  const ouvintes = new Map();
  const copia = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));

  // A table entry is {ok: value}, {erro: value}, {pendente: true}, or {seq: [entries...]},
  // whose last entry repeats.
  const proxima = (comando) => {
    const r = respostas[comando];
    if (r === undefined) {
      return { erro: 'comando `' + comando + '` não encontrado' };
    }
    if (Array.isArray(r.seq)) {
      const i = usadas[comando] || 0;
      usadas[comando] = i + 1;
      return r.seq[Math.min(i, r.seq.length - 1)];
    }
    return r;
  };

  const invocar = (comando, args) => {
    chamadas.push({ comando, args: args === undefined ? null : copia(args), em: Date.now() });
    const r = proxima(comando);
    return new Promise((ok, falha) => {
      if (r.pendente) {
        pendentes.push({ comando, ok, falha });
      } else if (Object.prototype.hasOwnProperty.call(r, 'erro')) {
        falha(copia(r.erro));
      } else {
        ok(copia(r.ok));
      }
    });
  };

  const controle = {
    chamadas,
    abertos,
    janela,
    copiados,
    definir: (comando, resposta) => {
      respostas[comando] = resposta;
      delete usadas[comando];
    },
    // Answers the oldest (or the newest) held call of that command; false when none is held.
    responder: (comando, resposta, maisNova) => {
      const i = maisNova
        ? pendentes.findLastIndex((p) => p.comando === comando)
        : pendentes.findIndex((p) => p.comando === comando);
      if (i < 0) {
        return false;
      }
      const [p] = pendentes.splice(i, 1);
      if (Object.prototype.hasOwnProperty.call(resposta, 'erro')) {
        p.falha(copia(resposta.erro));
      } else {
        p.ok(copia(resposta.ok));
      }
      return true;
    },
    pendentes: (comando) => pendentes.filter((p) => p.comando === comando).length,
    emitir: (evento, payload) => {
      for (const fn of ouvintes.get(evento) || []) {
        fn({ payload: copia(payload) });
      }
    },
    ouvidos: () => [...ouvintes.keys()].sort(),
  };
  Object.defineProperty(window, '__casca', { value: controle });

  const operacao = (nome) => () => {
    janela.push(nome);
    return Promise.resolve(null);
  };
  const janelaAtual = Object.freeze({
    minimizar: operacao('minimizar'),
    alternarMaximizar: operacao('alternarMaximizar'),
    fechar: operacao('fechar'),
    iniciarArrasto: operacao('iniciarArrasto'),
  });

  Object.defineProperty(window, 'casca', {
    enumerable: true,
    value: Object.freeze({
      invocar,
      ouvir: (evento, fn) => {
        if (typeof fn !== 'function') {
          throw new TypeError('ouvir: fn');
        }
        if (!ouvintes.has(evento)) {
          ouvintes.set(evento, []);
        }
        ouvintes.get(evento).push(fn);
      },
      janelaAtual: () => janelaAtual,
      abrirEndereco: (url) => {
        abertos.push(String(url));
        return roteiro.abrir === 'falha'
          ? Promise.reject('endereço fora do escopo permitido: ' + url)
          : Promise.resolve(null);
      },
    }),
  });

  // The shell presents the page as on the Mac; a test may ask for another platform text.
  const plataforma = roteiro.plataforma === undefined ? 'MacIntel' : roteiro.plataforma;
  Object.defineProperty(Navigator.prototype, 'platform', { get: () => plataforma });

  // Clipboard: "ok" copies, "recusa" rejects, "ausente" has no clipboard interface at all.
  // The document's copy command: "ok" or "falha".
  const area = roteiro.area || 'ok';
  const areaFalsa = {
    writeText: (texto) => {
      if (area === 'recusa') {
        return Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
      }
      copiados.push({ por: 'area', texto: String(texto) });
      return Promise.resolve();
    },
  };
  Object.defineProperty(Navigator.prototype, 'clipboard', {
    get: () => (area === 'ausente' ? undefined : areaFalsa),
  });
  Document.prototype.execCommand = function (comando) {
    if (comando !== 'copy' || roteiro.copiar === 'falha') {
      return false;
    }
    const ativo = document.activeElement;
    const texto = ativo && typeof ativo.value === 'string'
      ? ativo.value.slice(ativo.selectionStart, ativo.selectionEnd)
      : String(window.getSelection());
    copiados.push({ por: 'comando', texto });
    return true;
  };
})();
