/*
 * Builds the script that gives the page its `window.casca` object, from a fixed template whose
 * three marks are filled in for one token. Calls from the page go through enviar, which posts a
 * JSON text carrying the token and settles its promise from the JSON reply. Events go the other
 * way, through a hidden window function that hands the payload to the listeners registered with
 * ouvir. Both directions depend on the token, so the script and the name from funcao_de_entrega
 * must be made from the same one.
 */
#include "plataforma/gtk/ponte_js.hpp"

namespace vantorell {
namespace {

// The reply must be JSON text: an own `erro` key rejects the promise with its value, otherwise the
// promise resolves to `valor`. Events run over a copy of the listener list, so a listener added
// during a delivery first hears the next event.
constexpr std::string_view modelo = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const canal = handlers && handlers['@CANAL@'];
  if (!canal || window.casca) {
    return;
  }
  // The native side runs the Mac's logic, so the page is told it runs on the Mac and shows the
  // Mac's texts.
  Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'MacIntel', configurable: true });
  const postar = canal.postMessage.bind(canal);
  const ficha = '@FICHA@';
  const ouvintes = new Map();

  const enviar = (tipo, nome, args) => {
    let argumentos = args === undefined ? {} : args;
    let bruto = false;
    if (argumentos instanceof ArrayBuffer || ArrayBuffer.isView(argumentos)) {
      argumentos = null;
      bruto = true;
    }
    let texto;
    try {
      texto = JSON.stringify({ ficha, tipo, nome: String(nome), argumentos, bruto });
    } catch (erro) {
      return Promise.reject(String(erro));
    }
    return postar(texto).then((resposta) => {
      const r = JSON.parse(resposta);
      if (Object.prototype.hasOwnProperty.call(r, 'erro')) {
        throw r.erro;
      }
      return r.valor;
    });
  };

  const entregar = (evento, payload) => {
    const lista = ouvintes.get(evento);
    if (!lista) {
      return;
    }
    for (const fn of [...lista]) {
      try {
        fn({ payload });
      } catch (erro) {
        console.error(erro);
      }
    }
  };
  Object.defineProperty(window, '@ENTREGA@', { value: entregar });

  const janela = Object.freeze({
    minimizar: () => enviar('casca', 'janela:minimizar'),
    alternarMaximizar: () => enviar('casca', 'janela:alternar_maximizar'),
    fechar: () => enviar('casca', 'janela:fechar'),
    iniciarArrasto: () => enviar('casca', 'janela:iniciar_arrasto'),
  });

  const casca = Object.freeze({
    invocar: (comando, args) => enviar('comando', comando, args),
    ouvir: (evento, fn) => {
      if (typeof fn !== 'function') {
        throw new TypeError('ouvir: fn');
      }
      const nome = String(evento);
      if (!ouvintes.has(nome)) {
        ouvintes.set(nome, []);
      }
      ouvintes.get(nome).push(fn);
    },
    janelaAtual: () => janela,
    abrirEndereco: (url) => enviar('casca', 'abridor:abrir_endereco', { url: String(url) }),
  });
  Object.defineProperty(window, 'casca', { value: casca, enumerable: true });

  // Drag regions: a press moves the window, a double press maximizes or restores it.
  // Controls inside a region keep their own clicks.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) {
      return;
    }
    if (!e.target.closest('[data-casca-arrastar]') ||
        e.target.closest('button, a, input, select, textarea, label, [contenteditable]')) {
      return;
    }
    e.preventDefault();
    const nome = e.detail === 2 ? 'janela:alternar_maximizar' : 'janela:iniciar_arrasto';
    enviar('casca', nome).catch((erro) => console.error(erro));
  }, true);
})();
)JS";

std::string substituir(std::string texto, std::string_view marca, std::string_view valor) {
    // The search resumes after the inserted text, so a value containing the mark is not replaced
    // again. The mark must not be empty, since it would match at every position and the loop would
    // not end.
    for (std::size_t p = texto.find(marca); p != std::string::npos;
         p = texto.find(marca, p + valor.size())) {
        texto.replace(p, marca.size(), valor);
    }
    return texto;
}

} // namespace

std::string funcao_de_entrega(std::string_view ficha) {
    return "__cascaEntregar_" + std::string(ficha);
}

std::string script_da_ponte(std::string_view ficha) {
    std::string s(modelo);
    s = substituir(std::move(s), "@CANAL@", canal_da_ponte);
    // The token lands unescaped inside a single-quoted JavaScript string, so it must hold no
    // quote, backslash or line break.
    s = substituir(std::move(s), "@FICHA@", ficha);
    return substituir(std::move(s), "@ENTREGA@", funcao_de_entrega(ficha));
}

} // namespace vantorell
