#include "apoio/programa/roteiro_demonstracao.hpp"

#include "casca/js_na_visao.hpp"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

namespace vantorell::teste {
namespace {

using namespace std::chrono_literals;

// Installed once in the page: the card of a slug, its failure text, a wait for a condition
// (a function giving a truthy value) that gives up with "sem NAME", and what the progress
// events showed per slug (phases with repeats folded, the downloads' events).
constexpr std::string_view kApoio = R"js(
window.roteiro = {
  fases: {},
  baixando: {},
  cartao: (slug) => document.querySelector('#lista article[data-slug="' + CSS.escape(slug) + '"]'),
  linha: (c) => (c && c.querySelector('.ext-sub') ? c.querySelector('.ext-sub').textContent : null),
  falha(c) {
    const f = c && c.querySelector('.progresso-texto.falhou');
    return f ? { erro: 'falhou: ' + f.textContent } : null;
  },
  async esperar(nome, segundos, condicao) {
    for (let i = 0; i < segundos * 10; i++) {
      const v = condicao();
      if (v) return v;
      await new Promise((r) => setTimeout(r, 100));
    }
    return { erro: 'sem ' + nome };
  },
  async confirmar() {
    const d = document.getElementById('dlg-confirmar');
    const aberto = await this.esperar('confirmação', 5, () => d.open);
    if (aberto === true) document.getElementById('btn-confirmar-sim').click();
  },
};
casca.ouvir('progresso', (e) => {
  const p = e.payload;
  const l = (window.roteiro.fases[p.slug] = window.roteiro.fases[p.slug] || []);
  if (l[l.length - 1] !== p.fase) l.push(p.fase);
  if (p.fase === 'baixando') {
    const b = (window.roteiro.baixando[p.slug] = window.roteiro.baixando[p.slug] || { eventos: 0 });
    b.eventos += 1;
    b.recebidos = p.recebidos;
    b.total = p.total;
  }
});
return true;
)js";

// Main button: install, update or migrate.
constexpr std::string_view kPrincipal = R"js(
const R = window.roteiro;
const botao = () => { const c = R.cartao(slug); return c && c.querySelector('button.primario'); };
const livre = await R.esperar('botão ' + slug, 60, () => { const b = botao(); return b && !b.disabled; });
if (livre !== true) return livre;
botao().click();
if (document.getElementById('dlg-confirmar').open) await R.confirmar();
const fim = await R.esperar('cartão em dia ' + slug, 120, () => {
  const c = R.cartao(slug);
  return R.falha(c) || (c && c.querySelector('.selo.ok') && !botao() && { versao: R.linha(c) });
});
return { ...fim, fases: R.fases[slug] || [], baixando: R.baixando[slug] || null };
)js";

constexpr std::string_view kDesinstalar = R"js(
const R = window.roteiro;
const botao = (seletor) => { const c = R.cartao(slug); return c && c.querySelector(seletor); };
const livre = await R.esperar('desinstalar ' + slug, 60, () => {
  const b = botao('button.texto-btn');
  return b && !b.disabled;
});
if (livre !== true) return livre;
botao('button.texto-btn').click();
await R.confirmar();
return await R.esperar('cartão sem cópia ' + slug, 60, () => {
  const c = R.cartao(slug);
  const b = botao('button.primario');
  return R.falha(c) || (c && !botao('button.texto-btn') && b && !b.disabled && { versao: R.linha(c) });
});
)js";

// The banner's roll back: afterwards the banner says it is done, without the button.
constexpr std::string_view kVoltar = R"js(
const R = window.roteiro;
const botao = document.getElementById('btn-fila-voltar');
const texto = () => document.getElementById('faixa-fila-texto').textContent;
const livre = await R.esperar('aviso com voltar', 60, () =>
  !document.getElementById('faixa-fila').hidden && !botao.hidden && !botao.disabled);
if (livre !== true) return livre;
const antes = R.linha(R.cartao(slug));
botao.click();
const fim = await R.esperar('versão anterior de volta ' + slug, 60, () => {
  const linha = R.linha(R.cartao(slug));
  return botao.hidden && linha !== null && linha !== antes && { versao: linha };
});
return { ...fim, aviso: texto() };
)js";

constexpr std::string_view kAba = R"js(
const R = window.roteiro;
const aba = () => document.querySelector('#abas .aba[data-aba="' + CSS.escape(nome) + '"]');
const pronta = await R.esperar('lista', 60, () =>
  document.querySelector('#lista article, #lista h2') && aba() && !aba().disabled);
if (pronta !== true) return pronta;
aba().click();
return {
  cartoes: [...document.querySelectorAll('#lista article')].map((c) => c.dataset.slug),
  vazia: document.querySelector('#lista article') === null,
};
)js";

// A script body with `nome` bound to `valor` first.
std::string com(std::string_view nome, const std::string& valor, std::string_view corpo) {
    return "const " + std::string(nome) + " = " + nlohmann::json(valor).dump() + ";\n" +
           std::string(corpo);
}

} // namespace

RoteiroDemonstracao::RoteiroDemonstracao(const std::string& arquivo,
                                         std::vector<std::string> passos)
    : saida_(arquivo), passos_(std::move(passos)) {}

void RoteiroDemonstracao::iniciar(Casca& casca) {
    casca_ = &casca;
    // Detached: the process ends with the shell's loop, whatever the script does.
    std::thread([this] { rodar(); }).detach();
}

void RoteiroDemonstracao::anotar(const std::string& linha) {
    const std::lock_guard trava(trava_);
    saida_ << linha << '\n';
    saida_.flush();
}

std::string RoteiroDemonstracao::js(const std::string& corpo) {
    return avaliar_js_e_esperar(*casca_, visao_, corpo, 150s);
}

void RoteiroDemonstracao::passo(const std::string& passo) {
    const auto depois = [&passo](std::string_view prefixo) {
        return passo.starts_with(prefixo) ? passo.substr(prefixo.size()) : std::string();
    };
    const std::string aba = depois("aba:");
    const std::string desinstalar = depois("desinstalar:");
    const std::string voltar = depois("voltar:");
    const std::string resposta = !aba.empty()           ? js(com("nome", aba, kAba))
                                 : !desinstalar.empty() ? js(com("slug", desinstalar, kDesinstalar))
                                 : !voltar.empty()      ? js(com("slug", voltar, kVoltar))
                                                        : js(com("slug", passo, kPrincipal));
    auto linha = nlohmann::json::parse(resposta, nullptr, false);
    if (!linha.is_object()) {
        linha = {{"erro", resposta}};
    }
    linha["passo"] = passo;
    anotar(linha.dump());
}

void RoteiroDemonstracao::rodar() {
    // The page's own scripts have loaded once the bridge exists in the app's origin.
    for (int i = 0; i < 1200; ++i) {
        if (js("return typeof window.casca === 'object' && location.href;") ==
            "\"vantorell://app/index.html\"") {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    js(std::string(kApoio));
    for (const std::string& p : passos_) {
        passo(p);
    }
    anotar("fechar");
    casca_->na_thread_principal([this] { casca_->janela().fechar(); });
}

} // namespace vantorell::teste
