// Provisional page behaviour: calls `idioma` and `inicio`, listens to "fila", and drives the
// window from the strip. Every outside text goes in as text, never as markup.
'use strict';

(() => {
  const casca = window.casca;
  const mostrar = (id, texto) => {
    document.getElementById(id).textContent = texto;
  };
  const textoDoErro = (erro) =>
    erro && typeof erro === 'object' && typeof erro.mensagem === 'string'
      ? erro.mensagem
      : String(erro);

  const idioma = casca.invocar('idioma');
  idioma.then((codigo) => {
    const textos = TEXTOS[codigo] || TEXTOS.en;
    mostrar('valor-inicio', textos.carregando);
    mostrar('valor-idioma', codigo);
    return casca.invocar('inicio').then(
      (dados) => mostrar('valor-inicio', JSON.stringify(dados)),
      (erro) => mostrar('valor-inicio', textos.falhou + ' ' + textoDoErro(erro)),
    );
  }, (erro) => mostrar('valor-idioma', textoDoErro(erro)));

  casca.ouvir('fila', (evento) => mostrar('valor-evento', JSON.stringify(evento.payload)));

  const janela = casca.janelaAtual();
  document.getElementById('btn-minimizar').addEventListener('click', () => janela.minimizar());
  document.getElementById('btn-maximizar').addEventListener('click', () => janela.alternarMaximizar());
  document.getElementById('btn-fechar').addEventListener('click', () => janela.fechar());
})();
