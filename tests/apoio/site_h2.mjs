// The maker's site for tests over HTTP/2 with TLS, on node's own http2 server (no HTTP/1.1).
// Started by the C++ test support (apoio/site_h2.cpp) with the certificate, the key and a JSON
// object of options; driven through stdin, one JSON command per line, each answered with one
// JSON line on stdout. The first line on stdout is {"porta": N}. Ends when stdin closes.
//
// Options: maximoDeFluxos (the SETTINGS_MAX_CONCURRENT_STREAMS it announces), fecharApos (the
// connection that carries that many-th request is cut, once, without an answer or GOAWAY),
// goawayApos (the connection that carries that many-th request says GOAWAY, once, naming that
// request's stream as its last: the streams after it are refused), goawayCada (every
// connection says GOAWAY on its that many-th stream, naming it as its last, and closes once
// the streams it serves are done, as servers that cap what one connection carries do),
// soHttp1 (an HTTPS server that offers no HTTP/2, keeping connections alive, for routes with
// their status, head, body and wait alone).
// Commands: {"tipo":"rota", metodo, alvo, status, cabecalhos, corpo, tipoConteudo, esperaMs}
// (alvo: a path with its query, or a path alone that serves any query; corte: "antes" cuts
// the connection at once, every time, without a byte of an answer, "noCorpo" sends the head
// and half of the body, then cuts it); {"tipo":"contagem"}
// (connections, requests, and the Cookie header of the last request);
// {"tipo":"esquecer"} (counts start over).
import fs from 'node:fs';
import http2 from 'node:http2';
import https from 'node:https';
import readline from 'node:readline';

const [arquivoCertificado, arquivoChave, textoOpcoes] = process.argv.slice(2);
const opcoes = JSON.parse(textoOpcoes ?? '{}');

const rotas = new Map();
let contagem = novaContagem();
let fechou = false;
let despediu = false;
let proximaConexao = 0;
const soquetesPorPorta = new Map();

function novaContagem() {
    return { conexoes: 0, retomadas: 0, pedidos: 0, conexoesDosPedidos: new Set(), ultimoCookie: '' };
}

const configuracoes = {};
if (opcoes.maximoDeFluxos !== undefined) {
    configuracoes.maxConcurrentStreams = opcoes.maximoDeFluxos;
}
const credenciais = { cert: fs.readFileSync(arquivoCertificado), key: fs.readFileSync(arquivoChave) };
const servidor = opcoes.soHttp1
    ? https.createServer(credenciais)
    : http2.createSecureServer({ ...credenciais, settings: configuracoes, allowHTTP1: false });

// The head of a route's answer, its status apart.
function cabecaDaRota(rota) {
    const cabeca = {};
    if (rota.corpo) {
        cabeca['content-type'] = rota.tipoConteudo ?? 'application/json';
    }
    for (const [nome, valor] of rota.cabecalhos ?? []) {
        const chave = nome.toLowerCase();
        cabeca[chave] = cabeca[chave] === undefined ? valor : [].concat(cabeca[chave], valor);
    }
    return cabeca;
}

// Only for the server without HTTP/2: on an HTTP/2 server a request listener would set up
// node's compatibility layer on every stream.
function responderHttp1(pedido, resposta) {
    contagem.pedidos += 1;
    contagem.ultimoCookie = [].concat(pedido.headers.cookie ?? []).join('; ');
    contagem.conexoesDosPedidos.add(pedido.socket.idConexao);
    const rota = rotas.get(`${pedido.method} ${pedido.url}`) ??
        rotas.get(`${pedido.method} ${pedido.url.split('?')[0]}`);
    const responder = () => {
        if (!rota) {
            resposta.writeHead(404);
            resposta.end();
            return;
        }
        resposta.writeHead(rota.status ?? 200, cabecaDaRota(rota));
        resposta.end(rota.corpo ?? '');
    };
    pedido.on('data', () => {});
    pedido.on('end', () => setTimeout(responder, rota?.esperaMs ?? 0));
}
if (opcoes.soHttp1) {
    servidor.on('request', responderHttp1);
}

servidor.on('secureConnection', (soquete) => {
    soquete.idConexao = ++proximaConexao;
    contagem.conexoes += 1;
    if (soquete.isSessionReused()) {
        contagem.retomadas += 1;
    }
    soquetesPorPorta.set(soquete.remotePort, soquete);
    soquete.on('close', () => soquetesPorPorta.delete(soquete.remotePort));
    soquete.on('error', () => {});
});
servidor.on('session', (sessao) => {
    sessao.fluxosRecebidos = 0;
});
servidor.on('sessionError', () => {});
servidor.on('tlsClientError', () => {});

servidor.on('stream', (fluxo, cabecalhos) => {
    fluxo.on('error', () => {});
    const soquete = soquetesPorPorta.get(fluxo.session.socket.remotePort);
    if (fluxo.session.ultimoFluxo !== undefined && fluxo.id > fluxo.session.ultimoFluxo) {
        // Past the GOAWAY's last stream: refused, never served.
        fluxo.close(http2.constants.NGHTTP2_REFUSED_STREAM);
        return;
    }
    contagem.pedidos += 1;
    contagem.ultimoCookie = [].concat(cabecalhos.cookie ?? []).join('; ');
    if (soquete) {
        contagem.conexoesDosPedidos.add(soquete.idConexao);
    }
    if (opcoes.fecharApos !== undefined && !fechou && contagem.pedidos >= opcoes.fecharApos) {
        fechou = true;
        soquete?.destroy();
        return;
    }
    if (opcoes.goawayApos !== undefined && !despediu && contagem.pedidos >= opcoes.goawayApos) {
        despediu = true;
        fluxo.session.goaway(http2.constants.NGHTTP2_NO_ERROR, fluxo.id);
    }
    fluxo.session.fluxosRecebidos += 1;
    if (opcoes.goawayCada !== undefined && fluxo.session.fluxosRecebidos === opcoes.goawayCada) {
        fluxo.session.ultimoFluxo = fluxo.id;
        fluxo.session.goaway(http2.constants.NGHTTP2_NO_ERROR, fluxo.id);
        fluxo.session.close();
    }
    const metodo = cabecalhos[':method'];
    const alvo = cabecalhos[':path'];
    const caminho = alvo.split('?')[0];
    const rota = rotas.get(`${metodo} ${alvo}`) ?? rotas.get(`${metodo} ${caminho}`);
    if (rota?.corte === 'antes') {
        soquete?.destroy();
        return;
    }
    const responder = () => {
        if (fluxo.destroyed || fluxo.closed) {
            return;
        }
        if (rota.corte === 'noCorpo') {
            const corpo = rota.corpo ?? '';
            fluxo.respond({ ':status': rota.status ?? 200, 'content-type': 'application/json' });
            fluxo.write(corpo.slice(0, Math.floor(corpo.length / 2)), () => {
                setTimeout(() => soquete?.destroy(), 20);
            });
            return;
        }
        if (!rota) {
            fluxo.respond({ ':status': 404 });
            fluxo.end();
            return;
        }
        fluxo.respond({ ':status': rota.status ?? 200, ...cabecaDaRota(rota) });
        fluxo.end(rota.corpo ?? '');
    };
    // The request body is read whole before the answer, as a site would.
    fluxo.on('data', () => {});
    fluxo.on('end', () => {
        if (rota?.esperaMs) {
            setTimeout(responder, rota.esperaMs);
        } else {
            responder();
        }
    });
});

function responderComando(linha) {
    const comando = JSON.parse(linha);
    switch (comando.tipo) {
    case 'rota':
        rotas.set(`${comando.metodo} ${comando.alvo}`, comando);
        return { ok: true };
    case 'contagem':
        return {
            conexoes: contagem.conexoes,
            retomadas: contagem.retomadas,
            pedidos: contagem.pedidos,
            conexoesDosPedidos: contagem.conexoesDosPedidos.size,
            ultimoCookie: contagem.ultimoCookie,
        };
    case 'esquecer':
        contagem = novaContagem();
        return { ok: true };
    default:
        return { erro: `unknown command ${comando.tipo}` };
    }
}

servidor.listen(0, '127.0.0.1', () => {
    process.stdout.write(`${JSON.stringify({ porta: servidor.address().port })}\n`);
    const entrada = readline.createInterface({ input: process.stdin });
    entrada.on('line', (linha) => {
        process.stdout.write(`${JSON.stringify(responderComando(linha))}\n`);
    });
    entrada.on('close', () => process.exit(0));
});
