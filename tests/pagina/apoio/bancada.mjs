// The page's test bench: Debian's chromium driven by playwright-core, the page files served
// from ui/ under their own origin with the application's content security policy, a fake
// window.casca answering from scripted tables, and a fake clock.
import { chromium } from 'playwright-core';
import { accessSync, constants, mkdirSync, readFileSync } from 'node:fs';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const aqui = dirname(fileURLToPath(import.meta.url));
export const raiz = resolve(aqui, '../../..');
const pastaUi = join(raiz, 'ui');

export const ORIGEM = 'http://vantorell.test';
// The same policy the shell serves the page with.
const POLITICA = [
  "default-src 'self'", "img-src 'self' data:", "style-src 'self' 'unsafe-inline'",
  "script-src 'self'", "font-src 'self'", "connect-src 'self' ipc: http://ipc.vantorell.localhost",
  "form-action 'none'", "base-uri 'none'",
].join('; ');
const TIPOS = {
  '/index.html': 'text/html; charset=utf-8',
  '/app.js': 'text/javascript; charset=utf-8',
  '/idiomas.js': 'text/javascript; charset=utf-8',
  '/icones.js': 'text/javascript; charset=utf-8',
  '/styles.css': 'text/css; charset=utf-8',
};
export const INICIO = new Date('2026-12-26T12:00:00Z').getTime();

export const pastaArtefatos = process.env.PASTA_ARTEFATOS || join(raiz, 'build', 'artefatos');

function acharChromium() {
  for (const pasta of (process.env.PATH || '').split(delimiter)) {
    for (const nome of ['chromium', 'chromium-browser']) {
      const caminho = join(pasta, nome);
      try {
        accessSync(caminho, constants.X_OK);
        return caminho;
      } catch {
        // next
      }
    }
  }
  throw new Error('chromium não está no PATH (scripts/instalar-dependencias.sh instala)');
}

export async function abrirNavegador() {
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath: acharChromium(),
    // Chromium's sandbox cannot start as root; only then is it turned off.
    args: root ? ['--no-sandbox'] : [],
  });
}

function arquivoDaPagina(caminho) {
  return readFileSync(join(pastaUi, caminho.slice(1)));
}

export class Pagina {
  constructor(contexto, page, erros, foras) {
    this.contexto = contexto;
    this.page = page;
    this.erros = erros;
    this.foras = foras;
  }

  $(seletor) {
    return this.page.locator(seletor);
  }

  async texto(seletor) {
    return (await this.page.locator(seletor).first().textContent()) ?? '';
  }

  async visivel(seletor) {
    return this.page.locator(seletor).first().isVisible();
  }

  async clicar(seletor) {
    await this.page.locator(seletor).first().click();
  }

  // A click on an element that a fixed banner may cover at that moment (as a keyboard user
  // would reach it); a disabled button ignores it as it ignores a real click.
  async clicarSobBanner(seletor) {
    await this.page.locator(seletor).first().evaluate((e) => e.click());
  }

  avaliar(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  async esperar(fn, arg) {
    await this.page.waitForFunction(fn, arg, { timeout: 15000, polling: 20 });
  }

  async esperarVisivel(seletor) {
    await this.page.locator(seletor).first().waitFor({ state: 'visible', timeout: 15000 });
  }

  async esperarTexto(seletor, esperado) {
    await this.esperar(([s, e]) => {
      const no = document.querySelector(s);
      return no !== null && no.textContent === e;
    }, [seletor, esperado]);
  }

  // The visible screen: "login", "offline", "app" or null.
  tela() {
    return this.page.evaluate(() => {
      const vis = ['login', 'offline', 'app'].filter((t) => !document.getElementById('tela-' + t).hidden);
      return vis.length === 1 ? vis[0] : vis.length === 0 ? null : vis.join('+');
    });
  }

  async esperarTela(qual) {
    await this.esperar((q) => {
      const vis = ['login', 'offline', 'app'].filter((t) => !document.getElementById('tela-' + t).hidden);
      return vis.length === 1 && vis[0] === q;
    }, qual);
  }

  chamadas(comando) {
    return this.page.evaluate(
      (c) => window.__casca.chamadas.filter((x) => c === undefined || x.comando === c), comando);
  }

  async nomesChamados() {
    return (await this.chamadas()).map((c) => c.comando);
  }

  definir(comando, resposta) {
    return this.page.evaluate(([c, r]) => window.__casca.definir(c, r), [comando, resposta]);
  }

  // Answers a held call: the oldest one, or the newest when `maisNova`.
  async responder(comando, resposta, maisNova = false) {
    await this.esperar((c) => window.__casca.pendentes(c) > 0, comando);
    return this.page.evaluate(([c, r, n]) => window.__casca.responder(c, r, n), [comando, resposta, maisNova]);
  }

  emitir(evento, payload) {
    return this.page.evaluate(([e, p]) => window.__casca.emitir(e, p), [evento, payload ?? null]);
  }

  // Advances the fake clock, running the timers (and the promise jobs between them).
  async passar(ms) {
    await this.page.clock.runFor(ms);
  }

  async captura(nome) {
    mkdirSync(pastaArtefatos, { recursive: true });
    // Let layout and fonts settle; the page's own clock is fake, the browser's is not.
    await this.page.evaluate(() => document.fonts.ready.then(() => true));
    await this.page.screenshot({ path: join(pastaArtefatos, nome), animations: 'disabled' });
  }

  // Fails when the page threw, logged an error, or reached outside its own origin.
  async fechar() {
    await this.contexto.close();
    const problemas = [...this.erros, ...this.foras.map((u) => 'pedido para fora: ' + u)];
    if (problemas.length > 0) {
      throw new Error('a página teve erros:\n' + problemas.join('\n'));
    }
  }
}

// Opens the page with a scripted shell. `respostas` is the table of the fake shell
// ({comando: {ok} | {erro} | {pendente: true} | {seq: [...]}}); `idioma` answers `idioma`.
export async function abrir(navegador, opcoes = {}) {
  const {
    respostas = {}, idioma = 'pt', plataforma, abrirUrl = 'ok', area = 'ok', copiar = 'ok',
    largura = 980, altura = 680, esperarInicio = true,
  } = opcoes;
  const contexto = await navegador.newContext({
    viewport: { width: largura, height: altura },
    deviceScaleFactor: 1,
    locale: 'pt-BR',
  });
  const page = await contexto.newPage();
  const erros = [];
  const foras = [];
  page.on('pageerror', (e) => erros.push('exceção: ' + (e.stack || e.message)));
  page.on('console', (m) => {
    if (m.type() === 'error') {
      erros.push('console: ' + m.text());
    }
  });
  // The page's clock stands still; only the test moves it.
  await page.clock.install({ time: INICIO });
  await page.clock.pauseAt(INICIO + 1000);
  const roteiro = {
    respostas: { idioma: { ok: idioma }, ...respostas },
    plataforma,
    abrir: abrirUrl,
    area,
    copiar,
  };
  await page.addInitScript({ content: 'window.__roteiroCasca = ' + JSON.stringify(roteiro) + ';' });
  await page.addInitScript({ path: join(aqui, 'casca_falsa.js') });
  await page.route('**/*', async (rota) => {
    const url = new URL(rota.request().url());
    if (url.origin !== ORIGEM) {
      foras.push(url.href);
      await rota.abort();
      return;
    }
    const tipo = TIPOS[url.pathname];
    if (!tipo || url.search !== '') {
      await rota.fulfill({ status: 404, body: '' });
      return;
    }
    await rota.fulfill({
      status: 200,
      headers: { 'content-type': tipo, 'content-security-policy': POLITICA },
      body: arquivoDaPagina(url.pathname),
    });
  });
  await page.goto(ORIGEM + '/index.html');
  const p = new Pagina(contexto, page, erros, foras);
  if (esperarInicio) {
    // The start has run once some screen is decided.
    await p.esperar(() => ['login', 'offline', 'app'].some(
      (t) => !document.getElementById('tela-' + t).hidden));
  }
  return p;
}
