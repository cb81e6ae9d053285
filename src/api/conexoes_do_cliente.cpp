#include "api/conexoes_do_cliente.hpp"

#include "api/cliente_site_curl.hpp"

namespace vantorell {

namespace {

// Idle multi handles kept; more only while that many calls overlap.
constexpr std::size_t kMultisOciosos = 4;

// Streams one connection carries at once, unless the server allows fewer. libcurl's own
// default (100) would open a second connection for a longer list; a transfer past the limit
// does not wait for the connection being made for the others.
constexpr long kFluxosPorConexao = 1000;

// Connections open to one host at once; transfers past them wait for one to be free. A site
// without HTTP/2 would otherwise get one connection per lookup in flight, and 300 of them
// exhaust the 256 open files a Mac gives an application: 96 leave most of those files to
// the rest of the program while a list of 72 lookups is still all in flight at once.
constexpr long kConexoesPorHost = 96;
// Once the site is seen to speak HTTP/2: a list needs one connection, and the lookups a
// GOAWAY turned away move on over a few new ones rather than one each, also against a
// server that allows few streams a connection.
constexpr long kConexoesPorHostH2 = 16;

CURLM* multi_novo(long fluxos_por_conexao, long conexoes_por_host) {
    if (!iniciar_curl()) {
        return nullptr;
    }
    CURLM* m = curl_multi_init();
    if (m != nullptr) {
        // Concurrent transfers to one host share an HTTP/2 connection where the server
        // offers one (libcurl's default, said here so that it stays so).
        curl_multi_setopt(m, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(m, CURLMOPT_MAX_CONCURRENT_STREAMS, fluxos_por_conexao);
        curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, conexoes_por_host);
    }
    return m;
}

} // namespace

struct ConexoesDoCliente::PartilhaTls {
    CURLSH* share = nullptr;
    std::mutex sessoes;
    std::mutex partilha;

    static void travar(CURL*, curl_lock_data dado, curl_lock_access, void* usuario) {
        auto* p = static_cast<PartilhaTls*>(usuario);
        (dado == CURL_LOCK_DATA_SSL_SESSION ? p->sessoes : p->partilha).lock();
    }
    static void destravar(CURL*, curl_lock_data dado, void* usuario) {
        auto* p = static_cast<PartilhaTls*>(usuario);
        (dado == CURL_LOCK_DATA_SSL_SESSION ? p->sessoes : p->partilha).unlock();
    }

    PartilhaTls() {
        if (!iniciar_curl()) {
            return;
        }
        share = curl_share_init();
        if (share == nullptr) {
            return;
        }
        // Without the share the client still works, only without resumed sessions.
        if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, travar) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, destravar) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_USERDATA, this) != CURLSHE_OK ||
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
            curl_share_cleanup(share);
            share = nullptr;
        }
    }
    ~PartilhaTls() { curl_share_cleanup(share); }
    PartilhaTls(const PartilhaTls&) = delete;
    PartilhaTls& operator=(const PartilhaTls&) = delete;
};

ConexoesDoCliente::ConexoesDoCliente() : sessoes_(std::make_unique<PartilhaTls>()) {}

ConexoesDoCliente::~ConexoesDoCliente() {
    for (CURLM* m : livres_) {
        curl_multi_cleanup(m);
    }
}

CURLM* ConexoesDoCliente::tomar() {
    {
        const std::lock_guard trava(trava_);
        if (!livres_.empty()) {
            // The one given back last holds the connections most likely still open.
            CURLM* m = livres_.back();
            livres_.pop_back();
            return m;
        }
    }
    return multi_novo(kFluxosPorConexao, conexoes_por_host());
}

CURLM* ConexoesDoCliente::tomar_para_reenvio() {
    return multi_novo(static_cast<long>(kPedidosPorReenvio), conexoes_por_host());
}

long ConexoesDoCliente::conexoes_por_host() const {
    return multiplexa_.load() ? kConexoesPorHostH2 : kConexoesPorHost;
}

void ConexoesDoCliente::notar_http2(CURLM* multi) {
    multiplexa_ = true;
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConexoesPorHostH2);
}

void ConexoesDoCliente::devolver(CURLM* multi) {
    {
        const std::lock_guard trava(trava_);
        if (livres_.size() < kMultisOciosos) {
            livres_.push_back(multi);
            return;
        }
    }
    curl_multi_cleanup(multi);
}

void ConexoesDoCliente::ligar_sessoes_tls(CURL* pedido) const {
    if (sessoes_->share != nullptr) {
        curl_easy_setopt(pedido, CURLOPT_SHARE, sessoes_->share);
    }
}

} // namespace vantorell
