#pragma once
// The maker's site for tests: an HTTPS server on 127.0.0.1 (ephemeral port) whose answers
// the test scripts per method and path, with a certificate from a CA made at test time.
// Every request is recorded. `configuracao()` gives settings whose clients reach this server
// under its real host names (CA file plus libcurl connect-to entries).

#include "apoio/certificados.hpp"
#include "lib/configuracao.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorell::teste {

using CamposHttp = std::vector<std::pair<std::string, std::string>>;

struct PedidoRecebido {
    std::string metodo;
    std::string caminho;  // without the query
    std::string consulta; // the raw text after "?", empty when there is none
    CamposHttp cabecalhos;
    CamposHttp cookies; // from the Cookie header, in order
    std::string corpo;
    // The client's end of the connection that carried it: one port, one connection.
    int porta_do_cliente = 0;

    [[nodiscard]] std::optional<std::string> cabecalho(std::string_view nome) const;
    [[nodiscard]] std::optional<std::string> cookie(std::string_view nome) const;
};

enum class Entrega {
    normal,
    silencio,          // never answers (until the server stops; holds one server thread)
    silencio_no_corpo, // sends the head, then no byte of the body
    corpo_truncado,    // announces the whole body, sends half of it, closes
    em_pedacos,        // chunked, without a Content-Length, in pieces of 16384 bytes
    sem_fim,           // chunked, pieces of 16384 bytes of the body repeated, never done
    gota_a_gota,       // chunked, one byte of the body per `intervalo`
    pedaco_a_pedaco,   // chunked, one piece of 16384 bytes of the body per `intervalo`
};

struct RespostaFalsa {
    int status = 200;
    // Repeatable (Set-Cookie, Location, ...).
    CamposHttp cabecalhos;
    std::string corpo;
    std::string tipo = "application/json";
    Entrega entrega = Entrega::normal;
    // The pause between two bytes of `gota_a_gota`, two pieces of `pedaco_a_pedaco`.
    std::chrono::milliseconds intervalo{1000};

    [[nodiscard]] static RespostaFalsa json(std::string corpo, int status = 200);
    [[nodiscard]] static RespostaFalsa redirecionar(std::string destino, int status = 302);
    // A file sent one byte every `intervalo`.
    [[nodiscard]] static RespostaFalsa gotejando(std::string corpo,
                                                 std::chrono::milliseconds intervalo);
    RespostaFalsa& com(std::string nome, std::string valor) {
        cabecalhos.emplace_back(std::move(nome), std::move(valor));
        return *this;
    }
};

using Manipulador = std::function<RespostaFalsa(const PedidoRecebido&)>;

struct OpcoesSiteFalso {
    // Host names of the server certificate; the first is the site's.
    std::vector<std::string> nomes{"site.test"};
    // The CA that signs it; none: the server makes its own.
    std::shared_ptr<const AutoridadeTeste> autoridade;
    // Requests served at the same time; 0: the server library's default (a handful).
    std::size_t threads = 0;
    // Keeps a connection open for further requests (HTTP/1.1 keep-alive); by default every
    // answer closes its connection.
    bool manter_conexoes = false;
};

class SiteFalso {
public:
    explicit SiteFalso(OpcoesSiteFalso opcoes = {});
    ~SiteFalso();
    SiteFalso(const SiteFalso&) = delete;
    SiteFalso& operator=(const SiteFalso&) = delete;

    // A later route for the same method and path replaces the earlier one. A request
    // without a route gets an empty 404.
    void rota(std::string metodo, std::string caminho, Manipulador manipulador);
    void rota(std::string metodo, std::string caminho, RespostaFalsa resposta);

    [[nodiscard]] std::uint16_t porta() const;
    // PEM file of the CA that signed this server's certificate.
    [[nodiscard]] const std::filesystem::path& arquivo_ca() const;
    // The folder of this server's files, removed with the server.
    [[nodiscard]] const std::filesystem::path& pasta() const;
    [[nodiscard]] const std::shared_ptr<const AutoridadeTeste>& autoridade() const;
    // "https://" + the first name.
    [[nodiscard]] std::string endereco() const;
    // The connect-to entry that sends `nome`:443 to this server.
    [[nodiscard]] std::string conectar(std::string_view nome) const;

    // Settings for clients of this site: its address, its CA, connect-to entries for every
    // name, short limits (connect 5 s, whole request 10 s, download reads 10 s).
    [[nodiscard]] Configuracao configuracao() const;

    [[nodiscard]] std::vector<PedidoRecebido> pedidos() const;
    // The requests to one method and path, in order.
    [[nodiscard]] std::vector<PedidoRecebido> pedidos(std::string_view metodo,
                                                      std::string_view caminho) const;
    void esquecer_pedidos();

private:
    struct Interno;
    std::unique_ptr<Interno> interno_;
};

// A loopback port that refuses connections while the object lives (bound, never listening).
class PortaFechada {
public:
    PortaFechada();
    ~PortaFechada();
    PortaFechada(const PortaFechada&) = delete;
    PortaFechada& operator=(const PortaFechada&) = delete;
    [[nodiscard]] std::uint16_t porta() const { return porta_; }

private:
    int soquete_ = -1;
    std::uint16_t porta_ = 0;
};

} // namespace vantorell::teste
