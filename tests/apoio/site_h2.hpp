#pragma once
// The maker's site for tests over HTTP/2 with TLS: node's own http2 server (apoio/site_h2.mjs)
// in a child process, with a certificate from a CA made at test time. It speaks HTTP/2 only,
// answers the routes the test gives it, and counts the TLS connections it accepted and which
// of them carried requests. `configuracao()` gives settings whose clients reach it under its
// real host names, like the HTTP/1.1 fake site. Needs node on PATH (`node_no_path`).

#include "apoio/certificados.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"
#include "lib/configuracao.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantorell::teste {

// The node program found on PATH, if any; tests without it skip.
[[nodiscard]] std::optional<std::filesystem::path> node_no_path();

struct OpcoesSiteH2 {
    std::vector<std::string> nomes{"site.test"};
    std::shared_ptr<const AutoridadeTeste> autoridade;
    // Concurrent streams the server allows on one connection; none: no limit of its own.
    std::optional<unsigned> maximo_de_fluxos;
    // The connection that carries the request of this number (counted from 1) is cut at once,
    // without an answer, only the first time.
    std::optional<unsigned> fechar_apos;
    // The connection that carries the request of this number says GOAWAY, once, with that
    // request's stream as the last it serves.
    std::optional<unsigned> goaway_apos;
    // Every connection says GOAWAY on its stream of this number (counted from 1), with that
    // stream as the last it serves, and closes when the streams it serves are done.
    std::optional<unsigned> goaway_cada;
    // An HTTPS server without HTTP/2 that keeps connections alive (routes only).
    bool so_http1 = false;
};

struct ContagemH2 {
    unsigned conexoes = 0;  // TLS connections accepted
    unsigned retomadas = 0; // of them, resuming an earlier TLS session
    unsigned pedidos = 0;
    unsigned conexoes_dos_pedidos = 0; // distinct connections that carried those requests
    std::string ultimo_cookie;         // the Cookie header of the last request
};

class SiteH2 {
public:
    explicit SiteH2(OpcoesSiteH2 opcoes = {});
    ~SiteH2();
    SiteH2(const SiteH2&) = delete;
    SiteH2& operator=(const SiteH2&) = delete;

    // `alvo` is a path with its query (that request only) or a path alone (any query not
    // routed on its own). Only the status, the header fields, the body and its type of the
    // answer are used; it is sent `espera` after the request arrived. A later route for the
    // same method and target replaces the earlier one; anything else gets an empty 404.
    void rota(const std::string& metodo, const std::string& alvo, const RespostaFalsa& resposta,
              std::chrono::milliseconds espera = std::chrono::milliseconds{0});

    // Requests to this method and target get no whole answer: the connection that carries
    // one is cut, every time.
    enum class Corte {
        antes_da_resposta, // at once, without a byte of the answer
        no_meio_do_corpo,  // after the head and half of the body of `resposta`
    };
    void rota_cortada(const std::string& metodo, const std::string& alvo, Corte corte,
                      const RespostaFalsa& resposta = RespostaFalsa::json("{}"));

    // Counted since the start or the last `esquecer`.
    [[nodiscard]] ContagemH2 contagem();
    void esquecer();

    [[nodiscard]] std::uint16_t porta() const { return porta_; }
    [[nodiscard]] std::string endereco() const;
    // Settings as `SiteFalso::configuracao` gives them (same short limits).
    [[nodiscard]] Configuracao configuracao() const;

private:
    // One command line out, its one answer line back.
    std::string comando(const std::string& linha);

    OpcoesSiteH2 opcoes_;
    PastaTemporaria pasta_;
    pid_t pid_ = -1;
    int canal_ = -1;
    std::string lido_;
    std::mutex trava_;
    std::uint16_t porta_ = 0;
};

} // namespace vantorell::teste
