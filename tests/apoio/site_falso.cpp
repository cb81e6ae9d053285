#include "apoio/site_falso.hpp"

#include "apoio/home_temporario.hpp"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vantorell::teste {

namespace {

// Compares ASCII letters without regard to case and other bytes exactly, whatever the locale: 'C'
// (67) becomes 'c' (99) before the test.
bool mesmo_nome(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        x = static_cast<unsigned char>(x >= 'A' && x <= 'Z' ? x + 32 : x);
        y = static_cast<unsigned char>(y >= 'A' && y <= 'Z' ? y + 32 : y);
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The first match wins, so a repeated header gives its earliest value. The value is copied out,
// and nullopt tells an absent field from an empty one.
std::optional<std::string> procurar(const CamposHttp& campos, std::string_view nome) {
    for (const auto& [n, v] : campos) {
        if (mesmo_nome(n, nome)) {
            return v;
        }
    }
    return std::nullopt;
}

[[noreturn]] void falhar(const char* o_que) {
    std::fprintf(stderr, "site falso: %s\n", o_que);
    std::abort();
}

// Strips spaces only, not tabs. The result points into the caller's text and must not outlive it.
std::string_view aparar(std::string_view t) {
    while (!t.empty() && t.front() == ' ') {
        t.remove_prefix(1);
    }
    while (!t.empty() && t.back() == ' ') {
        t.remove_suffix(1);
    }
    return t;
}

// Splits at each ';' and then at the first '=' of each part. "a=1; b=x=2; c" gives (a, 1), (b,
// x=2) and an empty name with the value c; empty parts such as the one in ";;" are dropped.
CamposHttp cookies_de(std::string_view cabecalho) {
    CamposHttp saida;
    while (!cabecalho.empty()) {
        const auto fim = cabecalho.find(';');
        const std::string_view par = aparar(cabecalho.substr(0, fim));
        if (!par.empty()) {
            const auto igual = par.find('=');
            if (igual == std::string_view::npos) {
                saida.emplace_back(std::string(), std::string(par));
            } else {
                saida.emplace_back(std::string(par.substr(0, igual)),
                                   std::string(par.substr(igual + 1)));
            }
        }
        // Without this exit npos + 1 would wrap to 0, nothing would be removed and the loop would
        // never end.
        if (fim == std::string_view::npos) {
            break;
        }
        cabecalho.remove_prefix(fim + 1);
    }
    return saida;
}

// One deleter for three OpenSSL types; the pointer's type picks the matching free function.
struct Livrar {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

} // namespace

std::optional<std::string> PedidoRecebido::cabecalho(std::string_view nome) const {
    return procurar(cabecalhos, nome);
}

// Cookie names must match in case, unlike the header names above.
std::optional<std::string> PedidoRecebido::cookie(std::string_view nome) const {
    for (const auto& [n, v] : cookies) {
        if (n == nome) {
            return v;
        }
    }
    return std::nullopt;
}

RespostaFalsa RespostaFalsa::json(std::string corpo, int status) {
    RespostaFalsa r;
    r.status = status;
    r.corpo = std::move(corpo);
    return r;
}

RespostaFalsa RespostaFalsa::redirecionar(std::string destino, int status) {
    RespostaFalsa r;
    r.status = status;
    r.tipo = "text/plain";
    r.cabecalhos.emplace_back("Location", std::move(destino));
    return r;
}

RespostaFalsa RespostaFalsa::gotejando(std::string corpo, std::chrono::milliseconds intervalo) {
    RespostaFalsa r;
    r.tipo = "application/octet-stream";
    r.corpo = std::move(corpo);
    r.entrega = Entrega::gota_a_gota;
    r.intervalo = intervalo;
    return r;
}

struct SiteFalso::Interno {
    OpcoesSiteFalso opcoes;
    PastaTemporaria pasta;
    std::filesystem::path arquivo_ca;
    std::unique_ptr<httplib::SSLServer> servidor;
    std::thread escuta;
    int porta = 0;

    // Guards parando, rotas and pedidos, which the server's threads share with the test's thread.
    // The fields above it are not touched while a request is handled.
    mutable std::mutex mutex;
    std::condition_variable parar;
    // Goes from false to true once, in the destructor, and is never reset.
    bool parando = false;
    std::map<std::pair<std::string, std::string>, Manipulador> rotas;
    std::vector<PedidoRecebido> pedidos;

    // Waits until the server stops.
    void esperar_parada() {
        std::unique_lock trava(mutex);
        // The predicate is tested before sleeping, so a stop requested earlier returns at once.
        parar.wait(trava, [this] { return parando; });
    }

    // True when the server is stopping (before the time is up).
    bool esperar_parada_por(std::chrono::milliseconds tempo) {
        std::unique_lock trava(mutex);
        // Gives the predicate's value, so false means the whole time went by without a stop.
        return parar.wait_for(trava, tempo, [this] { return parando; });
    }

    bool parada_pedida() {
        const std::lock_guard trava(mutex);
        return parando;
    }

    void atender(const httplib::Request& req, httplib::Response& res) {
        PedidoRecebido p;
        p.metodo = req.method;
        p.caminho = req.path;
        const auto interrogacao = req.target.find('?');
        if (interrogacao != std::string::npos) {
            p.consulta = req.target.substr(interrogacao + 1);
        }
        for (const auto& [n, v] : req.headers) {
            p.cabecalhos.emplace_back(n, v);
            if (mesmo_nome(n, "Cookie")) {
                for (auto& c : cookies_de(v)) {
                    p.cookies.push_back(std::move(c));
                }
            }
        }
        p.corpo = req.body;
        p.porta_do_cliente = req.remote_port;

        Manipulador manipulador;
        {
            const std::lock_guard trava(mutex);
            pedidos.push_back(p);
            const auto it = rotas.find({p.metodo, p.caminho});
            if (it != rotas.end()) {
                manipulador = it->second;
            }
        }
        if (!manipulador) {
            res.status = 404;
            return;
        }
        RespostaFalsa r = manipulador(p);
        res.status = r.status;
        for (const auto& [n, v] : r.cabecalhos) {
            res.set_header(n, v);
        }
        switch (r.entrega) {
        case Entrega::normal:
            if (!r.corpo.empty()) {
                res.set_content(r.corpo, r.tipo);
            }
            break;
        case Entrega::silencio:
            esperar_parada();
            break;
        case Entrega::silencio_no_corpo:
            res.set_content_provider(std::max<std::size_t>(r.corpo.size(), 1), r.tipo,
                                     [this](std::size_t, std::size_t, httplib::DataSink&) {
                                         esperar_parada();
                                         return false;
                                     });
            break;
        case Entrega::em_pedacos: {
            auto corpo = std::make_shared<const std::string>(r.corpo);
            res.set_chunked_content_provider(r.tipo, [corpo](std::size_t deslocamento,
                                                             httplib::DataSink& sink) {
                if (deslocamento >= corpo->size()) {
                    sink.done();
                    return true;
                }
                const std::size_t n = std::min<std::size_t>(16384, corpo->size() - deslocamento);
                return sink.write(corpo->data() + deslocamento, n);
            });
            break;
        }
        case Entrega::sem_fim: {
            auto pedaco = std::make_shared<const std::string>(
                r.corpo.empty() ? std::string(16384, 'x') : r.corpo.substr(0, 16384));
            res.set_chunked_content_provider(
                r.tipo, [this, pedaco](std::size_t, httplib::DataSink& sink) {
                    return !parada_pedida() && sink.write(pedaco->data(), pedaco->size());
                });
            break;
        }
        case Entrega::gota_a_gota: {
            auto corpo = std::make_shared<const std::string>(r.corpo);
            const auto intervalo = r.intervalo;
            res.set_chunked_content_provider(
                r.tipo,
                [this, corpo, intervalo](std::size_t deslocamento, httplib::DataSink& sink) {
                    if (deslocamento >= corpo->size()) {
                        sink.done();
                        return true;
                    }
                    if (esperar_parada_por(intervalo)) {
                        return false;
                    }
                    return sink.write(corpo->data() + deslocamento, 1);
                });
            break;
        }
        case Entrega::pedaco_a_pedaco: {
            auto corpo = std::make_shared<const std::string>(r.corpo);
            const auto intervalo = r.intervalo;
            res.set_chunked_content_provider(r.tipo, [this, corpo,
                                                      intervalo](std::size_t deslocamento,
                                                                 httplib::DataSink& sink) {
                if (deslocamento >= corpo->size()) {
                    sink.done();
                    return true;
                }
                if (deslocamento > 0 && esperar_parada_por(intervalo)) {
                    return false;
                }
                const std::size_t n = std::min<std::size_t>(16384, corpo->size() - deslocamento);
                return sink.write(corpo->data() + deslocamento, n);
            });
            break;
        }
        case Entrega::corpo_truncado: {
            const std::string corpo = r.corpo.size() < 2 ? std::string("{}") : r.corpo;
            res.set_content_provider(
                corpo.size(), r.tipo,
                [corpo](std::size_t deslocamento, std::size_t, httplib::DataSink& sink) {
                    if (deslocamento == 0) {
                        sink.write(corpo.data(), corpo.size() / 2);
                        return true;
                    }
                    return false; // closes the connection mid-body
                });
            break;
        }
        }
    }
};

SiteFalso::SiteFalso(OpcoesSiteFalso opcoes) : interno_(std::make_unique<Interno>()) {
    auto& in = *interno_;
    in.opcoes = std::move(opcoes);
    if (in.opcoes.nomes.empty()) {
        falhar("no host name");
    }
    if (!in.opcoes.autoridade) {
        in.opcoes.autoridade = std::make_shared<AutoridadeTeste>();
    }
    const CertificadoEmitido emitido = in.opcoes.autoridade->emitir(in.opcoes.nomes);
    in.arquivo_ca = in.pasta.caminho() / "ca.pem";
    escrever_arquivo(in.arquivo_ca, in.opcoes.autoridade->certificado_pem());

    std::unique_ptr<BIO, Livrar> bio_cert(BIO_new_mem_buf(
        emitido.certificado_pem.data(), static_cast<int>(emitido.certificado_pem.size())));
    std::unique_ptr<X509, Livrar> cert(
        PEM_read_bio_X509(bio_cert.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<BIO, Livrar> bio_chave(
        BIO_new_mem_buf(emitido.chave_pem.data(), static_cast<int>(emitido.chave_pem.size())));
    std::unique_ptr<EVP_PKEY, Livrar> chave(
        PEM_read_bio_PrivateKey(bio_chave.get(), nullptr, nullptr, nullptr));
    if (!cert || !chave) {
        falhar("server key material");
    }
    in.servidor = std::make_unique<httplib::SSLServer>(cert.get(), chave.get());
    if (!in.servidor->is_valid()) {
        falhar("TLS server");
    }
    if (const std::size_t n = in.opcoes.threads; n > 0) {
        in.servidor->new_task_queue = [n] {
            return new httplib::ThreadPool(n);
        };
    }
    // One request per connection keeps the record and the shutdown simple.
    in.servidor->set_keep_alive_max_count(in.opcoes.manter_conexoes ? 100 : 1);
    auto atender = [this](const httplib::Request& req, httplib::Response& res) {
        interno_->atender(req, res);
    };
    in.servidor->Get(".*", atender);
    in.servidor->Post(".*", atender);
    in.servidor->Put(".*", atender);
    in.servidor->Patch(".*", atender);
    in.servidor->Delete(".*", atender);
    in.servidor->Options(".*", atender);

    // The server library listens with a backlog of 5: a burst of connections (every lookup of
    // a long list at once) would overflow it, and a dropped attempt is retried only a second
    // later. The listening socket gets a deep queue once it is bound.
    int soquete_de_escuta = -1;
    in.servidor->set_socket_options([&soquete_de_escuta](socket_t soquete) {
        httplib::default_socket_options(soquete);
        soquete_de_escuta = soquete;
    });
    in.porta = in.servidor->bind_to_any_port("127.0.0.1");
    if (in.porta <= 0 || soquete_de_escuta < 0 || ::listen(soquete_de_escuta, 1024) != 0) {
        falhar("bind");
    }
    in.escuta = std::thread([this] { interno_->servidor->listen_after_bind(); });
    while (!in.servidor->is_running()) {
        std::this_thread::yield();
    }
}

// The order matters: the flag is set under the mutex so that no waiter misses it between its test
// and its sleep, the waiters are woken, and only then is the server stopped and joined. Joining
// first would hang on a worker still held by a silent reply.
SiteFalso::~SiteFalso() {
    {
        const std::lock_guard trava(interno_->mutex);
        interno_->parando = true;
    }
    interno_->parar.notify_all();
    interno_->servidor->stop();
    interno_->escuta.join();
}

// Replaces an earlier handler for the same pair. A request already being served keeps the copy it
// took.
void SiteFalso::rota(std::string metodo, std::string caminho, Manipulador manipulador) {
    const std::lock_guard trava(interno_->mutex);
    interno_->rotas[{std::move(metodo), std::move(caminho)}] = std::move(manipulador);
}

void SiteFalso::rota(std::string metodo, std::string caminho, RespostaFalsa resposta) {
    // The reply is stored in the handler and copied for each request, so it can be served
    // repeatedly.
    rota(std::move(metodo), std::move(caminho),
         [resposta = std::move(resposta)](const PedidoRecebido&) { return resposta; });
}

std::uint16_t SiteFalso::porta() const {
    return static_cast<std::uint16_t>(interno_->porta);
}

const std::filesystem::path& SiteFalso::arquivo_ca() const {
    return interno_->arquivo_ca;
}

const std::filesystem::path& SiteFalso::pasta() const {
    return interno_->pasta.caminho();
}

const std::shared_ptr<const AutoridadeTeste>& SiteFalso::autoridade() const {
    return interno_->opcoes.autoridade;
}

// Has no port, so clients aim at 443; conectar() supplies the redirection to the real one.
std::string SiteFalso::endereco() const {
    return "https://" + interno_->opcoes.nomes.front();
}

std::string SiteFalso::conectar(std::string_view nome) const {
    return std::string(nome) + ":443:127.0.0.1:" + std::to_string(interno_->porta);
}

Configuracao SiteFalso::configuracao() const {
    Configuracao c;
    c.endereco_do_site = endereco();
    c.arquivo_ca = interno_->arquivo_ca;
    // One redirection per name, so each name in the certificate reaches this server.
    for (const auto& nome : interno_->opcoes.nomes) {
        c.conectar_a.push_back(conectar(nome));
    }
    c.limite_conexao = std::chrono::seconds(5);
    c.limite_pedido = std::chrono::seconds(10);
    c.limite_leitura_download = std::chrono::seconds(10);
    return c;
}

// Returns a copy, since worker threads may append while the caller reads.
std::vector<PedidoRecebido> SiteFalso::pedidos() const {
    const std::lock_guard trava(interno_->mutex);
    return interno_->pedidos;
}

// Exact match on method and path, without the query, in the order the requests were recorded.
std::vector<PedidoRecebido> SiteFalso::pedidos(std::string_view metodo,
                                               std::string_view caminho) const {
    const std::lock_guard trava(interno_->mutex);
    std::vector<PedidoRecebido> saida;
    for (const auto& p : interno_->pedidos) {
        if (p.metodo == metodo && p.caminho == caminho) {
            saida.push_back(p);
        }
    }
    return saida;
}

// Clears the record only; the routes stay.
void SiteFalso::esquecer_pedidos() {
    const std::lock_guard trava(interno_->mutex);
    interno_->pedidos.clear();
}

// Binds a loopback port but never listens, so connections to it are refused. Keeping the socket
// open stops the system from giving the port to another program. Port 0 in the zeroed address lets
// the kernel choose, and getsockname reads the choice back.
PortaFechada::PortaFechada() {
    soquete_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    if (soquete_ < 0 ||
        ::bind(soquete_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        ::getsockname(soquete_, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
        falhar("closed port");
    }
    porta_ = ntohs(endereco.sin_port);
}

// From here on the port may be taken by others, so the object must outlive the test's use of it.
PortaFechada::~PortaFechada() {
    ::close(soquete_);
}

} // namespace vantorell::teste
