#pragma once
// The HTTP clients that talk to the maker's site (and, for one package, to a download host),
// over libcurl. A client is a set of settings and the connections it keeps open: every request
// gets its own easy handle, driven on a multi handle lent to the calling thread, so one client
// may be used from many threads at once. Requests sent together to one host share one HTTP/2
// connection where the server offers it. Peer and host verification are always on.

#include "api/jarra_cookies.hpp"
#include "lib/configuracao.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorell {

class ConexoesDoCliente;

// The most of an answer body read into memory (the site's JSON answers are a few kB; a
// package goes to `receber` and has its own limits). Past it the transfer stops and fails
// as an undecodable answer.
inline constexpr std::size_t kLimiteCorpoDaResposta = std::size_t{16} << 20;

// The settings that tell the three clients apart.
struct OpcoesCliente {
    std::chrono::milliseconds limite_conexao{15'000};
    // From the start of connecting to the last byte of the body; none: no whole limit.
    std::optional<std::chrono::milliseconds> limite_pedido;
    // Longest wait for any data (the head or a piece of the body); none: no such limit.
    std::optional<std::chrono::milliseconds> limite_leitura;
    // With a read limit: the slowest average speed (bytes per second) kept up for that long;
    // below it the transfer fails as timed out. 0: no floor.
    std::uint32_t velocidade_minima = 0;
    // False: a 3xx answer is handed back as it is.
    bool seguir_redirecionamentos = true;
    long maximo_redirecionamentos = 10;
    // Send and keep cookies through the shared jar.
    bool usar_jarra = true;
    // Largest piece of the body handed over at once; none: libcurl's default.
    std::optional<long> bloco_de_recepcao;
    // Longest body kept in the result (a `receber` sees every byte, whatever this says).
    std::size_t limite_corpo = kLimiteCorpoDaResposta;
};

[[nodiscard]] OpcoesCliente opcoes_do_cliente(const Configuracao& configuracao);
[[nodiscard]] OpcoesCliente opcoes_sem_redirecionamento(const Configuracao& configuracao);
// No jar, no whole limit, a read limit, redirects followed (at most 10).
[[nodiscard]] OpcoesCliente opcoes_de_download(const Configuracao& configuracao);

// The head of the final answer (after any redirects the client followed).
struct CabecaHttp {
    std::uint16_t status = 0;
    // Header fields in the order received, names as sent.
    std::vector<std::pair<std::string, std::string>> campos;

    // The first field of that name (case-insensitive), if any.
    [[nodiscard]] std::optional<std::string> campo(std::string_view nome) const;
    // Every field of that name, in order (for example each Set-Cookie).
    [[nodiscard]] std::vector<std::string> campos_de(std::string_view nome) const;
};

// The HTTP client's own failure: libcurl's code and its description.
struct FalhaHttp {
    int codigo = 0; // a CURLcode
    std::string descricao;
};

struct PedidoHttp {
    std::string metodo = "GET";
    // Absolute address.
    std::string endereco;
    // Extra header lines, "Name: value".
    std::vector<std::string> cabecalhos;
    // Sent as the request body when present (even when empty).
    std::optional<std::string> corpo;
    // Replaces the client's whole-request limit for this request.
    std::optional<std::chrono::milliseconds> limite_pedido;
    // Asked once the final head has arrived: false stops there and leaves the body unread
    // (the result then has the head, an empty body and no failure). None: read every body.
    std::function<bool(const CabecaHttp&)> ler_corpo;
    // When set, each piece of the body goes here instead of into the result; false stops the
    // transfer, reported as a failure.
    std::function<bool(std::string_view)> receber;
};

struct ResultadoHttp {
    // The final answer's head, when it arrived whole.
    std::optional<CabecaHttp> cabeca;
    // The body as far as it was read (whole when there is no failure).
    std::string corpo;
    // The transfer's failure, before or after the head.
    std::optional<FalhaHttp> falha;
};

class ClienteSite {
public:
    // nullptr jar: no cookie is sent or kept, whatever the options say.
    ClienteSite(const Configuracao& configuracao, OpcoesCliente opcoes,
                std::shared_ptr<JarraCookies> jarra);

    // Sends once; only a GET or HEAD whose connection ended before one byte of its answer
    // came goes once more, on a new connection.
    [[nodiscard]] ResultadoHttp enviar(const PedidoHttp& pedido) const;
    // Sends every request at the same time, all driven from the calling thread by one
    // libcurl multi handle, and waits for all of them; the results are in the requests'
    // order. No request waits for another's answer, however many there are (they wait only
    // for the first connection to a host to say whether it carries them all, or for one of
    // the few connections a host gets at once). Resends as `enviar` does; the resends of one
    // call share their new connections.
    [[nodiscard]] std::vector<ResultadoHttp>
    enviar_juntos(std::span<const PedidoHttp> pedidos) const;
    // The same, handing each request's result (by its index) to `ao_terminar` on the calling
    // thread as soon as that transfer ends, so that it can be used while the others are still
    // out. Exactly one call per request, in the order they end.
    using AoTerminarPedido = std::function<void(std::size_t, ResultadoHttp)>;
    void enviar_juntos(std::span<const PedidoHttp> pedidos,
                       const AoTerminarPedido& ao_terminar) const;

    // The site's base address, from the settings.
    [[nodiscard]] const std::string& endereco_do_site() const { return endereco_do_site_; }
    [[nodiscard]] const OpcoesCliente& opcoes() const { return opcoes_; }
    [[nodiscard]] const std::shared_ptr<JarraCookies>& jarra() const { return jarra_; }

private:
    struct Preparo;
    // Sets up one transfer on its own easy handle; false when libcurl has no handle to give.
    [[nodiscard]] bool preparar(Preparo& preparo, const PedidoHttp& pedido) const;
    // Drives these transfers on one multi handle from the calling thread until all end; an
    // easy handle that cannot be made fails alone.
    void enviar_grupo(std::span<const PedidoHttp> pedidos,
                      const AoTerminarPedido& ao_terminar) const;
    // The result of a finished transfer, from libcurl's code.
    [[nodiscard]] ResultadoHttp concluir(Preparo& preparo, int codigo) const;

    std::string endereco_do_site_;
    std::string user_agent_;
    std::filesystem::path arquivo_ca_;
    std::vector<std::string> conectar_a_;
    OpcoesCliente opcoes_;
    std::shared_ptr<JarraCookies> jarra_;
    // Shared by the copies of this client.
    std::shared_ptr<ConexoesDoCliente> conexoes_;
};

// The three clients. They fail only when libcurl itself cannot be set up.
[[nodiscard]] std::expected<ClienteSite, FalhaHttp>
criar_cliente(const Configuracao& configuracao, std::shared_ptr<JarraCookies> jarra);
[[nodiscard]] std::expected<ClienteSite, FalhaHttp>
criar_cliente_sem_redirecionamento(const Configuracao& configuracao,
                                   std::shared_ptr<JarraCookies> jarra);
[[nodiscard]] std::expected<ClienteSite, FalhaHttp>
criar_cliente_de_download(const Configuracao& configuracao);

} // namespace vantorell
