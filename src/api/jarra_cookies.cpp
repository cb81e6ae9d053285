#include "api/jarra_cookies.hpp"

#include "api/cliente_site_curl.hpp"
#include "comum/caixa_ascii.hpp"
#include "comum/falha_fatal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

namespace vantorell {

namespace {

struct Travas {
    // The jar's mutex. Recursive so that a replacement can hold it across the several
    // libcurl calls it makes (libcurl takes it again inside each).
    std::recursive_mutex cookies;
    // The TLS sessions that later connections of the two site clients resume.
    std::mutex sessoes_tls;
    // libcurl's own bookkeeping of the share handle.
    std::mutex partilha;
};

void travar(CURL*, curl_lock_data dado, curl_lock_access, void* usuario) {
    auto* interno = static_cast<Travas*>(usuario);
    if (dado == CURL_LOCK_DATA_COOKIE) {
        interno->cookies.lock();
    } else if (dado == CURL_LOCK_DATA_SSL_SESSION) {
        interno->sessoes_tls.lock();
    } else {
        interno->partilha.lock();
    }
}

void destravar(CURL*, curl_lock_data dado, void* usuario) {
    auto* interno = static_cast<Travas*>(usuario);
    if (dado == CURL_LOCK_DATA_COOKIE) {
        interno->cookies.unlock();
    } else if (dado == CURL_LOCK_DATA_SSL_SESSION) {
        interno->sessoes_tls.unlock();
    } else {
        interno->partilha.unlock();
    }
}

bool sem_controle(std::string_view texto) {
    return std::ranges::none_of(texto, [](const char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// libcurl reads a line that starts with this (in any case) as a Set-Cookie header.
bool prefixo_de_cabecalho(std::string_view dominio) {
    return comeca_sem_caixa_ascii(dominio, "set-cookie:");
}

constexpr std::string_view prefixo_http_only = "#HttpOnly_";

// libcurl's cookie line: domain, include-subdomains, path, secure, expiry, name, value.
std::string linha_de(const CookieGuardado& c) {
    std::string linha;
    if (c.http_only) {
        linha += prefixo_http_only;
    }
    if (!c.so_o_host && !c.dominio.starts_with('.')) {
        linha += '.';
    }
    linha += c.dominio;
    linha += c.so_o_host ? "\tFALSE\t" : "\tTRUE\t";
    linha += c.caminho;
    linha += c.seguro ? "\tTRUE\t" : "\tFALSE\t";
    // 0 means a session cookie to libcurl, so an expiry at or before the epoch becomes 1:
    // still long past.
    std::int64_t expira = 0;
    if (c.expira_em) {
        expira = *c.expira_em > 0 ? *c.expira_em : 1;
    }
    linha += std::to_string(expira);
    linha += '\t';
    linha += c.nome;
    linha += '\t';
    linha += c.valor;
    return linha;
}

std::optional<CookieGuardado> cookie_de(std::string_view linha) {
    CookieGuardado c;
    if (linha.starts_with(prefixo_http_only)) {
        c.http_only = true;
        linha.remove_prefix(prefixo_http_only.size());
    }
    std::array<std::string_view, 6> campos;
    for (auto& campo : campos) {
        const auto tab = linha.find('\t');
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        campo = linha.substr(0, tab);
        linha.remove_prefix(tab + 1);
    }
    // What is left is the value, which may itself hold a tab.
    c.valor = std::string(linha);
    c.so_o_host = campos[1] != "TRUE";
    std::string_view dominio = campos[0];
    if (!c.so_o_host && dominio.starts_with('.')) {
        dominio.remove_prefix(1);
    }
    c.dominio = std::string(dominio);
    c.caminho = std::string(campos[2]);
    c.seguro = campos[3] == "TRUE";
    std::int64_t expira = 0;
    const auto [fim, erro] =
        std::from_chars(campos[4].data(), campos[4].data() + campos[4].size(), expira);
    if (erro != std::errc{} || fim != campos[4].data() + campos[4].size()) {
        return std::nullopt;
    }
    if (expira != 0) {
        c.expira_em = expira;
    }
    c.nome = std::string(campos[5]);
    return c;
}

// One libcurl share handle with its locks: the cookies of one sign-in generation, and the TLS
// sessions its connections made (a sign-out starts over without them too). Requests
// hold it until their easy handle is gone, so a generation outlives the jar's switch to the
// next one for as long as its requests are out.
struct Partilha {
    CURLSH* share = nullptr;
    Travas travas;

    Partilha() {
        // A jar that cannot exist is a broken invariant of the start-up.
        if (iniciar_curl()) {
            share = curl_share_init();
        }
        if (share == nullptr ||
            curl_share_setopt(share, CURLSHOPT_LOCKFUNC, travar) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, destravar) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_USERDATA, &travas) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
            falha_fatal("vantorell: the cookie jar could not be created");
        }
    }
    ~Partilha() { curl_share_cleanup(share); }
    Partilha(const Partilha&) = delete;
    Partilha& operator=(const Partilha&) = delete;
};

// An easy handle on one generation's share, used only to reach its cookies (never for a
// transfer).
struct PedidoDaJarra {
    std::shared_ptr<Partilha> partilha;
    CURL* pedido;
    explicit PedidoDaJarra(std::shared_ptr<Partilha> p)
        : partilha(std::move(p)), pedido(curl_easy_init()) {
        if (pedido == nullptr) {
            falha_fatal("vantorell: curl_easy_init failed");
        }
        curl_easy_setopt(pedido, CURLOPT_SHARE, partilha->share);
        curl_easy_setopt(pedido, CURLOPT_COOKIEFILE, "");
    }
    ~PedidoDaJarra() { curl_easy_cleanup(pedido); }
    PedidoDaJarra(const PedidoDaJarra&) = delete;
    PedidoDaJarra& operator=(const PedidoDaJarra&) = delete;
};

} // namespace

struct JarraCookies::Interno {
    mutable std::mutex troca;
    std::shared_ptr<Partilha> atual = std::make_shared<Partilha>();

    [[nodiscard]] std::shared_ptr<Partilha> partilha() const {
        const std::lock_guard l(troca);
        return atual;
    }
};

bool cookie_aceito_na_jarra(const CookieGuardado& c) {
    return !c.nome.empty() && !c.dominio.empty() && !c.caminho.empty() &&
           !c.dominio.starts_with('#') && !prefixo_de_cabecalho(c.dominio) &&
           sem_controle(c.nome) && sem_controle(c.valor) && sem_controle(c.caminho) &&
           sem_controle(c.dominio);
}

JarraCookies::JarraCookies() : interno_(std::make_unique<Interno>()) {}

JarraCookies::~JarraCookies() = default;

std::shared_ptr<void> JarraCookies::ligar(CURL* pedido) const {
    std::shared_ptr<Partilha> partilha = interno_->partilha();
    curl_easy_setopt(pedido, CURLOPT_SHARE, partilha->share);
    // Turns the cookie engine on without reading any file.
    curl_easy_setopt(pedido, CURLOPT_COOKIEFILE, "");
    return partilha;
}

std::vector<CookieGuardado> JarraCookies::listar() const {
    const PedidoDaJarra p(interno_->partilha());
    curl_slist* lista = nullptr;
    std::vector<CookieGuardado> saida;
    if (curl_easy_getinfo(p.pedido, CURLINFO_COOKIELIST, &lista) != CURLE_OK) {
        return saida;
    }
    for (const curl_slist* l = lista; l != nullptr; l = l->next) {
        if (auto c = cookie_de(l->data)) {
            saida.push_back(std::move(*c));
        }
    }
    curl_slist_free_all(lista);
    return saida;
}

std::size_t JarraCookies::substituir(const std::vector<CookieGuardado>& cookies) {
    const PedidoDaJarra p(interno_->partilha());
    std::size_t recusados = 0;
    const std::lock_guard trava(p.partilha->travas.cookies);
    curl_easy_setopt(p.pedido, CURLOPT_COOKIELIST, "ALL");
    for (const auto& c : cookies) {
        if (!cookie_aceito_na_jarra(c)) {
            ++recusados;
            continue;
        }
        const std::string linha = linha_de(c);
        curl_easy_setopt(p.pedido, CURLOPT_COOKIELIST, linha.c_str());
    }
    return recusados;
}

void JarraCookies::esvaziar() {
    // A fresh generation rather than clearing the current one: a request still out keeps
    // writing its answer's cookies into the old share, which goes with its last request.
    auto nova = std::make_shared<Partilha>();
    const std::lock_guard l(interno_->troca);
    interno_->atual = std::move(nova);
}

} // namespace vantorell
