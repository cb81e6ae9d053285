/*
 * Fetches one package over HTTPS into a transfer file, renames it into place and answers its
 * SHA-256. The address is parsed once for the host check and the request goes to that parsed form,
 * so both speak of the same host. During the send, one callback judges the head and opens the
 * file, and the other counts, hashes and writes each chunk. Both leave their findings in a shared
 * record, which is read in a fixed order after the send returns. The package name is touched only
 * once the transfer has ended without a failure and the file has closed cleanly.
 */
#include "local/download_pacote.hpp"

#include "api/cliente_site.hpp"
#include "comum/caixa_ascii.hpp"
#include "comum/passo_de_arquivo.hpp"
#include "lib/mensagens.hpp"
#include "local/caminhos_pacote.hpp"

#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vantorell {

namespace {

namespace fs = std::filesystem;

// Takes the number as an argument, so a caller must capture errno before another call can
// overwrite it.
std::string texto_do_erro(int numero) {
    return std::system_category().message(numero) + " (os error " + std::to_string(numero) + ")";
}

struct LiberaUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct EnderecoLido {
    std::string url; // as libcurl will use it
    std::string esquema;
    std::string host;
};

// Parsed by libcurl itself, and the request is sent to libcurl's own rendering of it, so the
// host checked is the host connected to.
std::optional<EnderecoLido> ler_endereco(std::string_view texto) {
    // libcurl gets a C string and would stop at the NUL, judging only the part before it.
    if (texto.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::unique_ptr<CURLU, LiberaUrl> url(curl_url());
    // With no flags set, libcurl guesses no scheme: an address without one is refused here.
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(texto).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto parte = [&](CURLUPart qual) -> std::optional<std::string> {
        char* valor = nullptr;
        if (curl_url_get(url.get(), qual, &valor, 0) != CURLUE_OK || valor == nullptr) {
            return std::nullopt;
        }
        // The text belongs to libcurl, so it is copied before being freed.
        std::string s(valor);
        curl_free(valor);
        return s;
    };
    auto inteiro = parte(CURLUPART_URL);
    auto esquema = parte(CURLUPART_SCHEME);
    if (!inteiro || !esquema) {
        return std::nullopt;
    }
    // Lower-cased because the host rules compare bytes. A missing host becomes the empty text,
    // which no rule accepts.
    return EnderecoLido{*inteiro, *esquema, minusculas_ascii(parte(CURLUPART_HOST).value_or(""))};
}

// Expects the host already in lower case; only the domain is lowered here.
bool igual_ou_sub(std::string_view host, std::string_view dominio, bool aceita_o_proprio) {
    // An empty setting allows nothing (else every host ending in "." would pass).
    if (dominio.empty()) {
        return false;
    }
    const std::string d = minusculas_ascii(dominio);
    if (aceita_o_proprio && host == d) {
        return true;
    }
    // The byte before the suffix must be a dot. For "exemplo.com" (11 bytes), "cdn.exemplo.com"
    // has 15 and its byte 3 is a dot, so it passes; "meuexemplo.com" has 14 and its byte 2 is "u",
    // so it does not.
    return host.size() > d.size() + 1 && host.ends_with(d) &&
           host[host.size() - d.size() - 1] == '.';
}

std::optional<std::uint64_t> tamanho_anunciado(const CabecaHttp& cabeca) {
    auto campo = cabeca.campo("Content-Length");
    // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the sum below
    // cannot overflow.
    if (!campo || campo->empty() || campo->size() > 19) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (const char c : *campo) {
        // A sign, a blank or a comma voids the whole value instead of giving the digits before it.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

struct LiberaSha {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// What the transfer's callbacks found, read once the transfer is over.
struct Recepcao {
    // Owned while not negative. Every early close swaps in -1 first, or the destructor would close
    // the same number a second time.
    int fd = -1;
    std::unique_ptr<EVP_MD_CTX, LiberaSha> sha{EVP_MD_CTX_new()};
    std::uint64_t recebidos = 0;
    // Serves only the progress reports; the cut-offs never look at it.
    std::optional<std::uint64_t> total;
    std::optional<std::string> erro_ao_criar;
    std::optional<std::string> erro_ao_gravar;
    bool maior_que_o_assinado = false;
    bool maior_que_o_limite = false;
    ~Recepcao() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A write may take fewer bytes than offered, so the rest is offered again until nothing is left.
std::expected<void, std::string> gravar_tudo(int fd, std::string_view dados) {
    while (!dados.empty()) {
        const ssize_t n = ::write(fd, dados.data(), dados.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero sets no errno and would repeat forever, so it counts as an I/O error.
        if (n <= 0) {
            return std::unexpected(texto_do_erro(n < 0 ? errno : EIO));
        }
        dados.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace

bool endereco_de_download_permitido(const HostsDeDownload& hosts, std::string_view endereco) {
    const auto lido = ler_endereco(endereco);
    if (!lido || lido->esquema != "https") {
        return false;
    }
    const std::string& h = lido->host;
    // The site's domain admits itself and its subdomains, storage and content admit subdomains
    // only, and the code host must match exactly. Its emptiness test keeps an unset value from
    // equalling an empty host.
    return igual_ou_sub(h, hosts.dominio_do_site, true) ||
           igual_ou_sub(h, hosts.dominio_de_armazenamento, false) ||
           (!hosts.host_de_codigo.empty() && h == minusculas_ascii(hosts.host_de_codigo)) ||
           igual_ou_sub(h, hosts.dominio_de_conteudo, false);
}

std::expected<std::string, std::string>
baixar_pacote(const Configuracao& configuracao, const AoBaixar& ao_baixar,
              std::string_view endereco, const fs::path& pacote,
              std::optional<std::uint64_t> tamanho_assinado, std::uint64_t limite_rigido) {
    const auto lido = ler_endereco(endereco);
    if (!lido || !endereco_de_download_permitido(configuracao.hosts_de_download, endereco)) {
        return std::unexpected(traduzir("endereço de download fora dos servidores da Vantorell"));
    }
    std::error_code ec;
    fs::create_directories(pacote.parent_path(), ec);
    if (ec) {
        return std::unexpected(
            traduzir_preencher("criar pasta de download: {e}", {{"e", texto_do_erro(ec.value())}}));
    }
    auto cliente = criar_cliente_de_download(configuracao);
    if (!cliente) {
        return std::unexpected(cliente.error().descricao);
    }

    const fs::path transferencia = arquivo_de_transferencia(pacote);
    // Both callbacks hold this by reference, so it must outlive the send.
    Recepcao r;
    if (!r.sha || EVP_DigestInit_ex(r.sha.get(), EVP_sha256(), nullptr) != 1) {
        return std::unexpected(traduzir_preencher("baixar: {e}", {{"e", "SHA-256 unavailable"}}));
    }
    PedidoHttp pedido;
    pedido.endereco = lido->url;
    // The transfer file is made only for an answer that carries the package.
    pedido.ler_corpo = [&](const CabecaHttp& cabeca) {
        if (cabeca.status < 200 || cabeca.status > 299) {
            return false;
        }
        r.total = tamanho_anunciado(cabeca);
        if (!r.total) {
            r.total = tamanho_assinado;
        }
        // O_TRUNC drops what an earlier attempt left, and O_NOFOLLOW makes a link at that name
        // fail the open instead of writing to its target.
        r.fd = ::open(transferencia.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      0666);
        if (r.fd < 0) {
            r.erro_ao_criar = texto_do_erro(errno);
            return false;
        }
        return true;
    };
    pedido.receber = [&](std::string_view pedaco) {
        // Counted before writing, so the chunk that crosses the limit never reaches the disk. With
        // 100 bytes signed and 90 received, a chunk of 20 makes 110 and is refused whole; exactly
        // 100 passes.
        r.recebidos += pedaco.size();
        if (tamanho_assinado && r.recebidos > *tamanho_assinado) {
            r.maior_que_o_assinado = true;
            return false;
        }
        // Applies only without a signed size; a signed size above this limit is still honoured.
        if (!tamanho_assinado && r.recebidos > limite_rigido) {
            r.maior_que_o_limite = true;
            return false;
        }
        // Hashes the same bytes in the order they are written, which spares reading the file
        // again.
        EVP_DigestUpdate(r.sha.get(), pedaco.data(), pedaco.size());
        if (auto g = gravar_tudo(r.fd, pedaco); !g) {
            r.erro_ao_gravar = g.error();
            return false;
        }
        if (ao_baixar) {
            ao_baixar(r.recebidos, r.total);
        }
        return true;
    };
    const ResultadoHttp resultado = cliente->enviar(pedido);

    if (!resultado.cabeca) {
        return std::unexpected(traduzir_preencher(
            "baixar: {e}",
            {{"e", resultado.falha ? resultado.falha->descricao : std::string("no answer")}}));
    }
    // The status and the callbacks' own findings are looked at before the client's failure, so a
    // stop asked for here is reported with its real reason.
    if (resultado.cabeca->status < 200 || resultado.cabeca->status > 299) {
        return std::unexpected(traduzir_preencher("o servidor de arquivos respondeu {status}",
                                                  {{"status", resultado.cabeca->status}}));
    }
    if (r.erro_ao_criar) {
        return std::unexpected(traduzir_preencher("criar arquivo: {e}", {{"e", *r.erro_ao_criar}}));
    }
    if (r.maior_que_o_assinado || r.maior_que_o_limite) {
        ::close(std::exchange(r.fd, -1));
        ::unlink(transferencia.c_str());
        if (r.maior_que_o_assinado) {
            return std::unexpected(traduzir("arquivo maior que o prometido pela versão assinada"));
        }
        return std::unexpected(
            traduzir_preencher("download interrompido: {e}",
                               {{"e", "more than " + std::to_string(limite_rigido) + " bytes"}}));
    }
    if (r.erro_ao_gravar) {
        return std::unexpected("gravar: " + *r.erro_ao_gravar);
    }
    if (resultado.falha) {
        // Without a descriptor this run opened no file, so there is nothing of its own to delete.
        if (resultado.falha->codigo == static_cast<int>(CURLE_OPERATION_TIMEDOUT) && r.fd >= 0) {
            // Given up for a stall or a trickle: nothing of it is worth keeping.
            ::close(std::exchange(r.fd, -1));
            ::unlink(transferencia.c_str());
        }
        return std::unexpected(
            traduzir_preencher("download interrompido: {e}", {{"e", resultado.falha->descricao}}));
    }
    if (r.fd < 0) {
        // A 2xx answer whose body never started (a HEAD-like empty answer) still yields a file.
        r.fd = ::open(transferencia.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      0666);
        if (r.fd < 0) {
            return std::unexpected(
                traduzir_preencher("criar arquivo: {e}", {{"e", texto_do_erro(errno)}}));
        }
    }
    // Closing can still report a failed write, so it is checked before the file takes the
    // package's name.
    if (::close(std::exchange(r.fd, -1)) != 0) {
        return std::unexpected(texto_do_erro(errno));
    }
    (void)::unlink(pacote.c_str());
    if (::rename(transferencia.c_str(), pacote.c_str()) != 0) {
        return std::unexpected(
            traduzir_preencher("finalizar download: {e}", {{"e", texto_do_erro(errno)}}));
    }
    passo_de_arquivo_feito("renomear");

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_DigestFinal_ex(r.sha.get(), digest, &tamanho);
    static constexpr char hex[] = "0123456789abcdef";
    std::string texto;
    // SHA-256 gives 32 bytes, hence 64 characters. The high half goes first and zeros are kept:
    // byte 10 becomes "0a".
    for (unsigned int i = 0; i < tamanho; ++i) {
        texto.push_back(hex[digest[i] >> 4]);
        texto.push_back(hex[digest[i] & 0xf]);
    }
    return texto;
}

} // namespace vantorell
