#include "api/cliente_site.hpp"

#include "api/cliente_site_curl.hpp"
#include "api/conexoes_do_cliente.hpp"
#include "api/erro_api.hpp"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>

namespace vantorell {

namespace {

using relogio = std::chrono::steady_clock;

// Compares header names without regard to case, for ASCII letters only, so the result does not
// depend on the locale: 'L' is 76, and 76 + 32 = 108 is 'l'.
bool mesmo_nome(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) {
            return false;
        }
    }
    return true;
}

// Returns a view into the caller's text, which must outlive it. The line end is trimmed too, so
// the "\r\n" that closes a head becomes empty.
std::string_view aparar(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) {
        t.remove_prefix(1);
    }
    while (!t.empty() &&
           (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n')) {
        t.remove_suffix(1);
    }
    return t;
}

// Everything one transfer needs from its callbacks.
struct Transferencia {
    // Borrowed from the caller: the request must stay alive until the transfer is over.
    const PedidoHttp* pedido = nullptr;
    bool seguir = true;
    std::optional<std::chrono::milliseconds> limite_leitura;
    std::size_t limite_corpo = kLimiteCorpoDaResposta;

    CabecaHttp atual;
    bool em_cabeca = false;
    std::optional<CabecaHttp> ultima; // the last head completed
    std::optional<CabecaHttp> final_; // the head that ends the exchange
    bool parou_apos_cabeca = false;
    bool receptor_parou = false;
    bool leitura_estourou = false;
    bool corpo_estourou = false;
    std::string corpo;
    relogio::time_point ultimo_dado = relogio::now();
    bool reenviado = false;

    // A head is the last one unless the client follows it elsewhere.
    [[nodiscard]] bool e_final(const CabecaHttp& c) const {
        if (c.status < 200) {
            return false; // an interim answer (100 Continue)
        }
        // While redirects are followed, a 302 with Location is not final. A 302 without Location,
        // or any 3xx with following switched off, is.
        return !seguir || c.status < 300 || c.status > 399 || !c.campo("Location");
    }
};

// libcurl calls this once for each complete header line, without a terminating null. Every status
// line starts an empty head, so the fields of a redirect or an interim answer do not mix with
// those of the next one.
std::size_t ao_cabecalho(char* dados, std::size_t tamanho, std::size_t n, void* usuario) {
    auto& t = *static_cast<Transferencia*>(usuario);
    const std::size_t total = tamanho * n;
    const std::string_view linha(dados, total);
    t.ultimo_dado = relogio::now();
    if (t.final_) {
        return total; // trailer fields
    }
    if (linha.starts_with("HTTP/")) {
        t.atual = CabecaHttp{};
        t.em_cabeca = true;
        const auto espaco = linha.find(' ');
        // In "HTTP/1.1 200 OK" the space is at 8 and the digits at 9 to 11. A character that is
        // not a digit leaves the status at 0, which e_final treats as not final.
        if (espaco != std::string_view::npos && espaco + 4 <= linha.size()) {
            unsigned valor = 0;
            for (std::size_t i = espaco + 1; i < espaco + 4; ++i) {
                const char c = linha[i];
                if (c < '0' || c > '9') {
                    valor = 0;
                    break;
                }
                valor = valor * 10 + static_cast<unsigned>(c - '0');
            }
            t.atual.status = static_cast<std::uint16_t>(valor);
        }
        return total;
    }
    if (aparar(linha).empty()) {
        if (!t.em_cabeca) {
            return total;
        }
        t.em_cabeca = false;
        // Kept for redirects as well, since concluir falls back to it when no head was judged
        // final.
        t.ultima = t.atual;
        if (t.e_final(t.atual)) {
            t.final_ = t.atual;
            // Only the final head is put to the caller. Returning 0 makes libcurl end with a write
            // error, and the flag tells concluir that this stop was wanted.
            if (t.pedido->ler_corpo && !t.pedido->ler_corpo(*t.final_)) {
                t.parou_apos_cabeca = true;
                return 0; // stops the transfer here
            }
        }
        return total;
    }
    if (t.em_cabeca) {
        // Splits at the first colon, so a value may hold more of them: "Date: 10:20:30" gives
        // "10:20:30".
        const auto dois_pontos = linha.find(':');
        if (dois_pontos != std::string_view::npos) {
            t.atual.campos.emplace_back(std::string(aparar(linha.substr(0, dois_pontos))),
                                        std::string(aparar(linha.substr(dois_pontos + 1))));
        }
    }
    return total;
}

std::size_t ao_corpo(char* dados, std::size_t tamanho, std::size_t n, void* usuario) {
    auto& t = *static_cast<Transferencia*>(usuario);
    const std::size_t total = tamanho * n;
    t.ultimo_dado = relogio::now();
    // With a receiver the pieces go straight to it, corpo stays empty and the size cap does not
    // apply.
    if (t.pedido->receber) {
        if (!t.pedido->receber(std::string_view(dados, total))) {
            t.receptor_parou = true;
            return 0;
        }
        return total;
    }
    // Subtracting avoids an overflow in the sum, and cannot wrap because the stored size never
    // passes the cap. With a cap of 100 and 90 bytes stored, a piece of 10 fits and one of 11
    // stops the transfer.
    if (total > t.limite_corpo - t.corpo.size()) {
        t.corpo_estourou = true;
        return 0; // stops before the memory grows past the cap
    }
    t.corpo.append(dados, total);
    return total;
}

// libcurl calls this about once a second even when nothing arrives, which is how a silent
// connection gets noticed. Only the time since the last header or body data counts, so a long
// download goes on as long as it moves. A nonzero return aborts it.
int ao_progresso(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transferencia*>(usuario);
    if (t.limite_leitura && relogio::now() - t.ultimo_dado > *t.limite_leitura) {
        t.leitura_estourou = true;
        return 1;
    }
    return 0;
}

// Owns the curl list and cannot be copied, since two owners would free it twice. A failed append
// returns null, so the old head is kept, or the list would be lost and leaked.
struct Lista {
    curl_slist* l = nullptr;
    Lista() = default;
    Lista(const Lista&) = delete;
    Lista& operator=(const Lista&) = delete;
    ~Lista() { curl_slist_free_all(l); }
    void mais(const std::string& s) {
        if (curl_slist* nova = curl_slist_append(l, s.c_str())) {
            l = nova;
        }
    }
};

// Owns one easy handle. The handle is null when libcurl could not create it, so users test h
// first; the cleanup accepts null.
struct Facil {
    CURL* h = curl_easy_init();
    Facil() = default;
    Facil(const Facil&) = delete;
    Facil& operator=(const Facil&) = delete;
    ~Facil() { curl_easy_cleanup(h); }
};

// The buffer holds libcurl's detail for this transfer and is empty when there was none, in which
// case the general text stands alone.
FalhaHttp falha_de(CURLcode codigo, const char* buffer) {
    std::string descricao = curl_easy_strerror(codigo);
    if (buffer != nullptr && buffer[0] != '\0') {
        descricao += ": ";
        descricao += buffer;
    }
    return FalhaHttp{static_cast<int>(codigo), std::move(descricao)};
}

bool tem_cabecalho(const std::vector<std::string>& linhas, std::string_view nome) {
    return std::ranges::any_of(linhas, [nome](const std::string& l) {
        const auto dois_pontos = l.find(':');
        return dois_pontos != std::string::npos &&
               mesmo_nome(aparar(std::string_view(l).substr(0, dois_pontos)), nome);
    });
}

} // namespace

// Returns the first match when a field was sent more than once; campos_de returns them all in
// order of arrival.
std::optional<std::string> CabecaHttp::campo(std::string_view nome) const {
    for (const auto& [n, v] : campos) {
        if (mesmo_nome(n, nome)) {
            return v;
        }
    }
    return std::nullopt;
}

std::vector<std::string> CabecaHttp::campos_de(std::string_view nome) const {
    std::vector<std::string> saida;
    for (const auto& [n, v] : campos) {
        if (mesmo_nome(n, nome)) {
            saida.push_back(v);
        }
    }
    return saida;
}

OpcoesCliente opcoes_do_cliente(const Configuracao& configuracao) {
    OpcoesCliente o;
    o.limite_conexao = configuracao.limite_conexao;
    o.limite_pedido = configuracao.limite_pedido;
    return o;
}

// The 3xx answer itself then reaches the caller, because e_final accepts it as the final head.
OpcoesCliente opcoes_sem_redirecionamento(const Configuracao& configuracao) {
    OpcoesCliente o = opcoes_do_cliente(configuracao);
    o.seguir_redirecionamentos = false;
    return o;
}

OpcoesCliente opcoes_de_download(const Configuracao& configuracao) {
    OpcoesCliente o;
    o.limite_conexao = configuracao.limite_conexao;
    o.limite_leitura = configuracao.limite_leitura_download;
    o.velocidade_minima = configuracao.velocidade_minima_download;
    o.usar_jarra = false;
    // Large pieces: a package streams through fewer writes and progress events.
    o.bloco_de_recepcao = 256 * 1024;
    return o;
}

ClienteSite::ClienteSite(const Configuracao& configuracao, OpcoesCliente opcoes,
                         std::shared_ptr<JarraCookies> jarra)
    : endereco_do_site_(configuracao.endereco_do_site),
      user_agent_("VantorellApp/" + configuracao.versao_app), arquivo_ca_(configuracao.arquivo_ca),
      conectar_a_(configuracao.conectar_a), opcoes_(opcoes),
      jarra_(opcoes.usar_jarra ? std::move(jarra) : nullptr),
      conexoes_(std::make_shared<ConexoesDoCliente>()) {}

// One transfer on its own easy handle. libcurl keeps pointers into it, so it never moves.
struct ClienteSite::Preparo {
    // Declared before the handle, so the jar generation it holds outlives the handle.
    std::shared_ptr<void> geracao_da_jarra;
    Facil f;
    // Zeroed at the start, so falha_de finds an empty text when libcurl wrote nothing.
    char buffer[CURL_ERROR_SIZE] = {};
    Transferencia t;
    Lista conectar;
    Lista cabecalhos;
};

bool ClienteSite::preparar(Preparo& p, const PedidoHttp& pedido) const {
    CURL* h = p.f.h;
    if (h == nullptr) {
        return false;
    }
    Transferencia& t = p.t;
    t.pedido = &pedido;
    t.seguir = opcoes_.seguir_redirecionamentos;
    t.limite_leitura = opcoes_.limite_leitura;
    t.limite_corpo = opcoes_.limite_corpo;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, p.buffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, pedido.endereco.c_str());
    // Only https, also after a redirect: an http hop would carry the session in clear.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!arquivo_ca_.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, arquivo_ca_.c_str());
    }
    for (const auto& c : conectar_a_) {
        p.conectar.mais(c);
    }
    if (p.conectar.l != nullptr) {
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, p.conectar.l);
    }
    // No proxy taken from the environment: the product reads no setting from there.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
    // HTTP/2 where the server offers it; a transfer waits for a connection being made to the
    // same host to tell whether it can carry more, rather than opening one of its own.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);

    Lista& cabecalhos = p.cabecalhos;
    cabecalhos.mais("Accept: */*");
    for (const auto& c : pedido.cabecalhos) {
        cabecalhos.mais(c);
    }
    if (pedido.metodo == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (pedido.metodo == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (pedido.metodo == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, pedido.metodo.c_str());
    }
    if (pedido.corpo || pedido.metodo == "POST") {
        const std::string& corpo = pedido.corpo ? *pedido.corpo : std::string{};
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, corpo.c_str());
        // libcurl would add a form content type of its own and a 100-continue wait.
        if (!tem_cabecalho(pedido.cabecalhos, "Content-Type")) {
            cabecalhos.mais("Content-Type:");
        }
        if (!tem_cabecalho(pedido.cabecalhos, "Expect")) {
            cabecalhos.mais("Expect:");
        }
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.l);

    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, opcoes_.seguir_redirecionamentos ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, opcoes_.maximo_redirecionamentos);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(opcoes_.limite_conexao.count()));
    const auto limite = pedido.limite_pedido ? pedido.limite_pedido : opcoes_.limite_pedido;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limite ? static_cast<long>(limite->count()) : 0L);
    if (opcoes_.limite_leitura) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ao_progresso);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        if (opcoes_.velocidade_minima > 0) {
            // libcurl counts this window in whole seconds; it fails with
            // CURLE_OPERATION_TIMEDOUT, like a read limit that ran out.
            const long segundos = std::max<long>(
                1, static_cast<long>((opcoes_.limite_leitura->count() + 999) / 1000));
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT,
                             static_cast<long>(opcoes_.velocidade_minima));
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, segundos);
        }
    }
    if (jarra_) {
        p.geracao_da_jarra = jarra_->ligar(h);
    } else {
        conexoes_->ligar_sessoes_tls(h);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ao_cabecalho);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ao_corpo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    if (opcoes_.bloco_de_recepcao) {
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, *opcoes_.bloco_de_recepcao);
    }

    t.ultimo_dado = relogio::now();
    return true;
}

// Shared by both ways of sending. The head and whatever arrived of the body are returned even
// beside a failure, except when the body passed its cap.
ResultadoHttp ClienteSite::concluir(Preparo& p, int codigo_curl) const {
    const auto codigo = static_cast<CURLcode>(codigo_curl);
    Transferencia& t = p.t;
    ResultadoHttp resultado;
    if (codigo == CURLE_OK && !t.final_) {
        t.final_ = t.ultima; // a 3xx that libcurl chose not to follow
    }
    resultado.cabeca = t.final_;
    resultado.corpo = std::move(t.corpo);
    // A stop asked for by ler_corpo counts as success, although libcurl reports it as a write
    // error.
    if (codigo == CURLE_OK || (t.parou_apos_cabeca && codigo == CURLE_WRITE_ERROR)) {
        return resultado;
    }
    // The abort is reported as a timeout, so the caller sees the same code as for libcurl's own
    // time limits.
    if (t.leitura_estourou && codigo == CURLE_ABORTED_BY_CALLBACK && opcoes_.limite_leitura) {
        resultado.falha = FalhaHttp{static_cast<int>(CURLE_OPERATION_TIMEDOUT),
                                    std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
                                        ": no data received for " +
                                        std::to_string(opcoes_.limite_leitura->count()) + " ms"};
        return resultado;
    }
    if (t.corpo_estourou && codigo == CURLE_WRITE_ERROR) {
        // Cleared so that a cut body cannot be taken for a whole one.
        resultado.corpo.clear();
        resultado.falha =
            FalhaHttp{static_cast<int>(codigo), std::string(descricao_corpo_indecodificavel)};
        return resultado;
    }
    if (t.receptor_parou && codigo == CURLE_WRITE_ERROR) {
        resultado.falha = FalhaHttp{static_cast<int>(codigo), "the body was not accepted"};
        return resultado;
    }
    resultado.falha = falha_de(codigo, p.buffer);
    return resultado;
}

namespace {

ResultadoHttp so_falha(CURLcode codigo) {
    ResultadoHttp resultado;
    resultado.falha = FalhaHttp{static_cast<int>(codigo), curl_easy_strerror(codigo)};
    return resultado;
}

// How long the loop sleeps without news from libcurl. libcurl (7.88) may leave transfers
// that share an HTTP/2 connection to be run later without setting a timer for them (streams
// whose data it read with another's, requests queued behind the first): with nothing more
// on the socket they would sleep until the wait ends. So the wait is short at the start,
// right after data came or a transfer ended, and never long.
constexpr int kEsperaAposAtividade = 1; // ms
constexpr int kEsperaMaximaDoLaco = 10; // ms

// Takes the transfers off the lent multi handle before their easy handles go, as libcurl
// asks; the connections stay in the multi handle's cache.
struct Ligados {
    CURLM* m;
    std::vector<CURL*> facis;
    explicit Ligados(CURLM* multi) : m(multi) {}
    Ligados(const Ligados&) = delete;
    Ligados& operator=(const Ligados&) = delete;
    ~Ligados() {
        for (CURL* h : facis) {
            curl_multi_remove_handle(m, h);
        }
    }
};

// The transfer ended because its connection did: the server ended or reset it (a GOAWAY
// past this stream, a connection closed under it) or it died, as libcurl reports it.
bool conexao_terminou(CURLcode codigo) {
    switch (codigo) {
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

// A GET or HEAD whose connection ended before one byte of its answer came (libcurl's own
// counts) goes once more: nothing of it was used, and asking again changes nothing at the
// site. Only once, so a server that keeps failing cannot hold the request for ever; never
// after part of an answer, whose body would be taken twice.
bool reenviavel(const Transferencia& t, CURL* h, CURLcode codigo) {
    if (!conexao_terminou(codigo) || t.reenviado ||
        (t.pedido->metodo != "GET" && t.pedido->metodo != "HEAD")) {
        return false;
    }
    long bytes_de_cabeca = 0;
    curl_off_t bytes_de_corpo = 0;
    curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &bytes_de_cabeca);
    curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &bytes_de_corpo);
    return bytes_de_cabeca == 0 && bytes_de_corpo == 0;
}

// Hands each transfer of `multi` that ended (its index and libcurl's code) to `ao_fim`;
// answers how many did.
template <class AoFim>
std::size_t ler_terminadas(CURLM* multi, ConexoesDoCliente& conexoes, AoFim&& ao_fim) {
    std::size_t feitas = 0;
    int restantes = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &restantes)) {
        if (msg->msg != CURLMSG_DONE) {
            continue;
        }
        char* privado = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &privado);
        const CURLcode codigo = msg->data.result;
        long versao = 0;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_HTTP_VERSION, &versao);
        if (versao == CURL_HTTP_VERSION_2_0) {
            conexoes.notar_http2(multi);
        }
        ++feitas;
        ao_fim(*reinterpret_cast<const std::size_t*>(privado), codigo);
    }
    return feitas;
}

// Runs the transfers on `multi` until none is left, handing each ended one (its index and
// libcurl's code) to `ao_fim`; a multi handle that fails ends the run with its code.
template <class AoFim>
CURLMcode conduzir(CURLM* multi, ConexoesDoCliente& conexoes, std::size_t em_curso,
                   AoFim&& ao_fim) {
    bool atividade = true;
    while (em_curso > 0) {
        int correndo = 0;
        if (const CURLMcode falha = curl_multi_perform(multi, &correndo); falha != CURLM_OK) {
            return falha;
        }
        if (const std::size_t feitas = ler_terminadas(multi, conexoes, ao_fim); feitas > 0) {
            em_curso -= feitas;
            atividade = true;
        }
        if (em_curso == 0) {
            break;
        }
        int prontos = 0;
        const int espera = atividade ? kEsperaAposAtividade : kEsperaMaximaDoLaco;
        const CURLMcode falha = curl_multi_poll(multi, nullptr, 0, espera, &prontos);
        if (falha == CURLM_UNRECOVERABLE_POLL) {
            // libcurl (7.88) polls one entry per transfer, a shared connection's socket once
            // for each of its streams: with many transfers under a low open-files limit poll()
            // refuses the count. The transfers are fine; the loop only waits without it.
            std::this_thread::sleep_for(std::chrono::milliseconds(espera));
            prontos = 0;
        } else if (falha != CURLM_OK) {
            return falha;
        }
        atividade = prontos > 0;
    }
    return CURLM_OK;
}

// Resends in groups, each on a multi handle of its own that holds no connection yet: libcurl
// puts any number of transfers one after another on a connection it multiplexes (however few
// it runs there at once), so only a handle of its own keeps a connection to one group's few
// streams, which fit in what a server that caps a connection serves on one. A bounded number
// of groups runs side by side.
constexpr std::size_t kGruposDeReenvioAoMesmoTempo = 12;

struct GrupoDeReenvio {
    CURLM* m = nullptr;
    std::vector<CURL*> facis;
    std::size_t em_curso = 0;
    GrupoDeReenvio() = default;
    GrupoDeReenvio(const GrupoDeReenvio&) = delete;
    GrupoDeReenvio& operator=(const GrupoDeReenvio&) = delete;
    ~GrupoDeReenvio() {
        for (CURL* h : facis) {
            curl_multi_remove_handle(m, h);
        }
        if (m != nullptr) {
            curl_multi_cleanup(m);
        }
    }
};

template <class AoFim>
CURLMcode reenviar_em_grupos(std::span<const std::pair<std::size_t, CURL*>> pedidos,
                             ConexoesDoCliente& conexoes, AoFim&& ao_fim) {
    std::vector<std::unique_ptr<GrupoDeReenvio>> ativos;
    std::size_t proximo = 0;
    while (proximo < pedidos.size() || !ativos.empty()) {
        while (ativos.size() < kGruposDeReenvioAoMesmoTempo && proximo < pedidos.size()) {
            auto grupo = std::make_unique<GrupoDeReenvio>();
            grupo->m = conexoes.tomar_para_reenvio();
            const std::size_t fim = std::min(proximo + kPedidosPorReenvio, pedidos.size());
            for (; proximo < fim; ++proximo) {
                const auto [i, h] = pedidos[proximo];
                if (grupo->m != nullptr && curl_multi_add_handle(grupo->m, h) == CURLM_OK) {
                    grupo->facis.push_back(h);
                    ++grupo->em_curso;
                } else {
                    ao_fim(i, CURLE_OUT_OF_MEMORY);
                }
            }
            if (grupo->em_curso > 0) {
                ativos.push_back(std::move(grupo));
            }
        }
        bool atividade = false;
        for (const auto& grupo : ativos) {
            int correndo = 0;
            if (const CURLMcode falha = curl_multi_perform(grupo->m, &correndo);
                falha != CURLM_OK) {
                return falha;
            }
            const std::size_t feitas = ler_terminadas(grupo->m, conexoes, ao_fim);
            grupo->em_curso -= feitas;
            atividade = atividade || feitas > 0;
        }
        std::erase_if(ativos, [](const auto& grupo) { return grupo->em_curso == 0; });
        if (ativos.empty() || atividade) {
            continue;
        }
        // Waits on one group's sockets; the others are looked at again a moment later.
        int prontos = 0;
        const CURLMcode falha =
            curl_multi_poll(ativos.front()->m, nullptr, 0, kEsperaAposAtividade, &prontos);
        if (falha == CURLM_UNRECOVERABLE_POLL) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kEsperaAposAtividade));
        } else if (falha != CURLM_OK) {
            return falha;
        }
    }
    return CURLM_OK;
}

} // namespace

ResultadoHttp ClienteSite::enviar(const PedidoHttp& pedido) const {
    std::vector<ResultadoHttp> resultados = enviar_juntos(std::span(&pedido, 1));
    return std::move(resultados.front());
}

std::vector<ResultadoHttp> ClienteSite::enviar_juntos(std::span<const PedidoHttp> pedidos) const {
    std::vector<ResultadoHttp> resultados(pedidos.size());
    enviar_juntos(pedidos, [&resultados](std::size_t i, ResultadoHttp resultado) {
        resultados[i] = std::move(resultado);
    });
    return resultados;
}

void ClienteSite::enviar_juntos(std::span<const PedidoHttp> pedidos,
                                const AoTerminarPedido& ao_terminar) const {
    if (pedidos.empty()) {
        return;
    }
    if (!iniciar_curl()) {
        for (std::size_t i = 0; i < pedidos.size(); ++i) {
            ao_terminar(i, so_falha(CURLE_FAILED_INIT));
        }
        return;
    }
    enviar_grupo(pedidos, ao_terminar);
}

void ClienteSite::enviar_grupo(std::span<const PedidoHttp> pedidos,
                               const AoTerminarPedido& ao_terminar) const {
    // Given back last, after every transfer is off it and gone.
    EmprestimoDeMulti emprestimo(*conexoes_);
    CURLM* const multi = emprestimo.multi();
    if (multi == nullptr) {
        for (std::size_t i = 0; i < pedidos.size(); ++i) {
            ao_terminar(i, so_falha(CURLE_OUT_OF_MEMORY));
        }
        return;
    }
    std::vector<std::unique_ptr<Preparo>> preparos(pedidos.size());
    std::vector<bool> concluido(pedidos.size(), false);
    // Each handle carries a pointer to its own index, to find its result slot again.
    std::vector<std::size_t> indices(pedidos.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    // Declared after the transfers, so its handles are removed before they go.
    Ligados ligados(multi);
    std::size_t em_curso = 0;
    for (std::size_t i = 0; i < pedidos.size(); ++i) {
        auto p = std::make_unique<Preparo>();
        if (!preparar(*p, pedidos[i])) {
            ao_terminar(i, so_falha(CURLE_OUT_OF_MEMORY));
            concluido[i] = true;
            continue;
        }
        curl_easy_setopt(p->f.h, CURLOPT_PRIVATE, &indices[i]);
        if (curl_multi_add_handle(multi, p->f.h) != CURLM_OK) {
            ao_terminar(i, so_falha(CURLE_OUT_OF_MEMORY));
            concluido[i] = true;
            continue;
        }
        ligados.facis.push_back(p->f.h);
        preparos[i] = std::move(p);
        ++em_curso;
    }
    auto terminar = [&](std::size_t i, CURLcode codigo) {
        concluido[i] = true;
        ao_terminar(i, concluir(*preparos[i], static_cast<int>(codigo)));
    };
    std::vector<std::size_t> reenviar;
    bool conexao_perdida = false;
    CURLMcode falha_multi =
        conduzir(multi, *conexoes_, em_curso, [&](std::size_t i, CURLcode codigo) {
            conexao_perdida = conexao_perdida || conexao_terminou(codigo);
            if (reenviavel(preparos[i]->t, preparos[i]->f.h, codigo)) {
                reenviar.push_back(i);
            } else {
                terminar(i, codigo);
            }
        });
    // A connection that the server ended or that died is never lent to a later request:
    // the connections of this multi handle go with it.
    if (falha_multi != CURLM_OK || conexao_perdida) {
        emprestimo.descartar();
    }
    if (falha_multi == CURLM_OK && !reenviar.empty()) {
        std::vector<std::pair<std::size_t, CURL*>> de_novo;
        for (const std::size_t i : reenviar) {
            CURL* const h = preparos[i]->f.h;
            curl_multi_remove_handle(multi, h);
            preparos[i]->t.reenviado = true;
            preparos[i]->t.ultimo_dado = relogio::now();
            de_novo.emplace_back(i, h);
        }
        falha_multi = reenviar_em_grupos(de_novo, *conexoes_, terminar);
    }
    for (std::size_t i = 0; i < pedidos.size(); ++i) {
        if (!concluido[i]) {
            ResultadoHttp resultado;
            resultado.falha =
                FalhaHttp{static_cast<int>(CURLE_SEND_ERROR),
                          falha_multi != CURLM_OK ? curl_multi_strerror(falha_multi)
                                                  : curl_easy_strerror(CURLE_SEND_ERROR)};
            ao_terminar(i, std::move(resultado));
        }
    }
}

namespace {
std::expected<ClienteSite, FalhaHttp> construir(const Configuracao& configuracao,
                                                OpcoesCliente opcoes,
                                                std::shared_ptr<JarraCookies> jarra) {
    if (!iniciar_curl()) {
        return std::unexpected(
            FalhaHttp{static_cast<int>(CURLE_FAILED_INIT), curl_easy_strerror(CURLE_FAILED_INIT)});
    }
    // A trial handle, freed on return. The client holds none of its own, since each transfer
    // creates one.
    const Facil prova;
    if (prova.h == nullptr) {
        return std::unexpected(
            FalhaHttp{static_cast<int>(CURLE_FAILED_INIT), curl_easy_strerror(CURLE_FAILED_INIT)});
    }
    return ClienteSite(configuracao, opcoes, std::move(jarra));
}
} // namespace

std::expected<ClienteSite, FalhaHttp> criar_cliente(const Configuracao& configuracao,
                                                    std::shared_ptr<JarraCookies> jarra) {
    return construir(configuracao, opcoes_do_cliente(configuracao), std::move(jarra));
}

std::expected<ClienteSite, FalhaHttp>
criar_cliente_sem_redirecionamento(const Configuracao& configuracao,
                                   std::shared_ptr<JarraCookies> jarra) {
    return construir(configuracao, opcoes_sem_redirecionamento(configuracao), std::move(jarra));
}

// Passes no jar, so downloads neither send nor store the session's cookies.
std::expected<ClienteSite, FalhaHttp> criar_cliente_de_download(const Configuracao& configuracao) {
    return construir(configuracao, opcoes_de_download(configuracao), nullptr);
}

} // namespace vantorell
