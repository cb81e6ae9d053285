#pragma once
// The connections a client keeps between requests. libcurl keeps open connections in a multi
// handle's cache, and only transfers of the same multi handle share a connection (HTTP/2
// streams or HTTP/1.1 keep-alive). A multi handle is lent to one calling thread at a time
// (libcurl handles are never used by two threads at once) and comes back with whatever
// connections its transfers left open, for the next request of any thread. (libcurl's
// shared connection cache, a share handle's CURL_LOCK_DATA_CONNECT, is documented as unsafe
// across concurrent threads, so connections stay in the multi handles.)

#include <atomic>
#include <cstddef>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <vector>

namespace vantorell {

// Requests one multi handle for resends carries: its connection carries all of them at once.
inline constexpr std::size_t kPedidosPorReenvio = 8;

class ConexoesDoCliente {
public:
    ConexoesDoCliente();
    ~ConexoesDoCliente();
    ConexoesDoCliente(const ConexoesDoCliente&) = delete;
    ConexoesDoCliente& operator=(const ConexoesDoCliente&) = delete;

    // A multi handle for the calling thread alone until it is given back; nullptr when
    // libcurl has none to give.
    [[nodiscard]] CURLM* tomar();
    // A new multi handle that holds no connection yet, for one group of requests sent again
    // after their connection ended; never given back (the caller cleans it up).
    [[nodiscard]] CURLM* tomar_para_reenvio();
    // A transfer of this multi handle went over HTTP/2: this one and those lent later open
    // fewer connections to a host at once.
    void notar_http2(CURLM* multi);
    // Back to the idle ones, its transfers already removed.
    void devolver(CURLM* multi);

    // TLS sessions for a client without a cookie jar (a jar's share holds them otherwise):
    // attaches the handle to the share, when there is one.
    void ligar_sessoes_tls(CURL* pedido) const;

private:
    [[nodiscard]] long conexoes_por_host() const;

    struct PartilhaTls;
    std::atomic<bool> multiplexa_{false};
    std::mutex trava_;
    std::vector<CURLM*> livres_;
    std::unique_ptr<PartilhaTls> sessoes_;
};

// A multi handle lent for one scope.
class EmprestimoDeMulti {
public:
    explicit EmprestimoDeMulti(ConexoesDoCliente& conexoes)
        : conexoes_(conexoes), multi_(conexoes.tomar()) {}
    ~EmprestimoDeMulti() {
        if (multi_ == nullptr) {
            return;
        }
        if (descartar_) {
            curl_multi_cleanup(multi_);
        } else {
            conexoes_.devolver(multi_);
        }
    }
    EmprestimoDeMulti(const EmprestimoDeMulti&) = delete;
    EmprestimoDeMulti& operator=(const EmprestimoDeMulti&) = delete;

    [[nodiscard]] CURLM* multi() const { return multi_; }
    // A multi handle that failed is closed with its connections instead of kept.
    void descartar() { descartar_ = true; }

private:
    ConexoesDoCliente& conexoes_;
    CURLM* multi_;
    bool descartar_ = false;
};

} // namespace vantorell
