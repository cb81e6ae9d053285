#include "apoio/site_h2.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantorell::teste {

namespace {

using namespace std::chrono_literals;

[[noreturn]] void falhar(const std::string& o_que) {
    std::fprintf(stderr, "site h2: %s\n", o_que.c_str());
    std::abort();
}

// The server starts in well under this; a command is answered at once.
constexpr auto kPrazo = 20s;

} // namespace

std::optional<std::filesystem::path> node_no_path() {
    const char* caminhos = std::getenv("PATH");
    if (caminhos == nullptr) {
        return std::nullopt;
    }
    std::string_view resto = caminhos;
    while (true) {
        const auto fim = resto.find(':');
        const std::string_view pasta = resto.substr(0, fim);
        if (!pasta.empty()) {
            std::filesystem::path candidato = std::filesystem::path(pasta) / "node";
            if (::access(candidato.c_str(), X_OK) == 0) {
                return candidato;
            }
        }
        if (fim == std::string_view::npos) {
            return std::nullopt;
        }
        resto.remove_prefix(fim + 1);
    }
}

SiteH2::SiteH2(OpcoesSiteH2 opcoes) : opcoes_(std::move(opcoes)) {
    if (opcoes_.nomes.empty()) {
        falhar("no host name");
    }
    if (!opcoes_.autoridade) {
        opcoes_.autoridade = std::make_shared<AutoridadeTeste>();
    }
    const CertificadoEmitido emitido = opcoes_.autoridade->emitir(opcoes_.nomes);
    const auto certificado = pasta_.caminho() / "servidor.pem";
    const auto chave = pasta_.caminho() / "servidor.chave";
    escrever_arquivo(pasta_.caminho() / "ca.pem", opcoes_.autoridade->certificado_pem());
    escrever_arquivo(certificado, emitido.certificado_pem);
    escrever_arquivo(chave, emitido.chave_pem);

    nlohmann::json ajustes = nlohmann::json::object();
    if (opcoes_.maximo_de_fluxos) {
        ajustes["maximoDeFluxos"] = *opcoes_.maximo_de_fluxos;
    }
    if (opcoes_.fechar_apos) {
        ajustes["fecharApos"] = *opcoes_.fechar_apos;
    }
    if (opcoes_.goaway_apos) {
        ajustes["goawayApos"] = *opcoes_.goaway_apos;
    }
    if (opcoes_.goaway_cada) {
        ajustes["goawayCada"] = *opcoes_.goaway_cada;
    }
    if (opcoes_.so_http1) {
        ajustes["soHttp1"] = true;
    }

    // One socket pair carries the commands in (stdin) and the answers out (stdout).
    int par[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) {
        falhar("socketpair");
    }
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, par[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&acoes, par[1], STDOUT_FILENO);
    const auto programa = node_no_path();
    if (!programa) {
        falhar("node is not on PATH");
    }
    std::string node = programa->string();
    std::string script = VANTORELL_SITE_H2_SCRIPT;
    std::string arg_cert = certificado.string();
    std::string arg_chave = chave.string();
    std::string arg_ajustes = ajustes.dump();
    char* argv[] = {node.data(),      script.data(),      arg_cert.data(),
                    arg_chave.data(), arg_ajustes.data(), nullptr};
    const int erro = ::posix_spawn(&pid_, node.c_str(), &acoes, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(par[1]);
    canal_ = par[0];
    if (erro != 0) {
        falhar("could not start " + node);
    }
    const auto inicio = nlohmann::json::parse(comando(""), nullptr, false);
    if (!inicio.is_object() || !inicio.contains("porta")) {
        falhar("no port from the server");
    }
    porta_ = inicio["porta"].get<std::uint16_t>();
}

SiteH2::~SiteH2() {
    // The server ends when its stdin closes; a stuck one is killed.
    ::close(canal_);
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string SiteH2::comando(const std::string& linha) {
    const std::lock_guard trava(trava_);
    if (!linha.empty()) {
        const std::string saida = linha + "\n";
        std::size_t feito = 0;
        while (feito < saida.size()) {
            const ssize_t n =
                ::send(canal_, saida.data() + feito, saida.size() - feito, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                falhar("the server is gone");
            }
            feito += static_cast<std::size_t>(n);
        }
    }
    const auto fim = std::chrono::steady_clock::now() + kPrazo;
    while (true) {
        if (const auto nl = lido_.find('\n'); nl != std::string::npos) {
            std::string resposta = lido_.substr(0, nl);
            lido_.erase(0, nl + 1);
            return resposta;
        }
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(
            fim - std::chrono::steady_clock::now());
        if (falta.count() <= 0) {
            falhar("no answer from the server");
        }
        pollfd p{canal_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(falta.count())) <= 0) {
            continue;
        }
        char bloco[4096];
        const ssize_t n = ::recv(canal_, bloco, sizeof bloco, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            falhar("the server is gone");
        }
        lido_.append(bloco, static_cast<std::size_t>(n));
    }
}

void SiteH2::rota(const std::string& metodo, const std::string& alvo, const RespostaFalsa& resposta,
                  std::chrono::milliseconds espera) {
    nlohmann::json cabecalhos = nlohmann::json::array();
    for (const auto& [nome, valor] : resposta.cabecalhos) {
        cabecalhos.push_back({nome, valor});
    }
    const nlohmann::json linha = {
        {"tipo", "rota"},
        {"metodo", metodo},
        {"alvo", alvo},
        {"status", resposta.status},
        {"cabecalhos", cabecalhos},
        {"corpo", resposta.corpo},
        {"tipoConteudo", resposta.tipo},
        {"esperaMs", espera.count()},
    };
    (void)comando(linha.dump());
}

void SiteH2::rota_cortada(const std::string& metodo, const std::string& alvo, Corte corte,
                          const RespostaFalsa& resposta) {
    const nlohmann::json linha = {
        {"tipo", "rota"},
        {"metodo", metodo},
        {"alvo", alvo},
        {"status", resposta.status},
        {"corpo", resposta.corpo},
        {"corte", corte == Corte::antes_da_resposta ? "antes" : "noCorpo"},
    };
    (void)comando(linha.dump());
}

ContagemH2 SiteH2::contagem() {
    const auto j = nlohmann::json::parse(comando(R"({"tipo":"contagem"})"), nullptr, false);
    if (!j.is_object()) {
        falhar("unreadable count");
    }
    return ContagemH2{j.value("conexoes", 0u), j.value("retomadas", 0u), j.value("pedidos", 0u),
                      j.value("conexoesDosPedidos", 0u), j.value("ultimoCookie", std::string{})};
}

void SiteH2::esquecer() {
    (void)comando(R"({"tipo":"esquecer"})");
}

std::string SiteH2::endereco() const {
    return "https://" + opcoes_.nomes.front();
}

Configuracao SiteH2::configuracao() const {
    Configuracao c;
    c.endereco_do_site = endereco();
    c.arquivo_ca = pasta_.caminho() / "ca.pem";
    for (const auto& nome : opcoes_.nomes) {
        c.conectar_a.push_back(nome + ":443:127.0.0.1:" + std::to_string(porta_));
    }
    c.limite_conexao = std::chrono::seconds(5);
    c.limite_pedido = std::chrono::seconds(10);
    c.limite_leitura_download = std::chrono::seconds(10);
    return c;
}

} // namespace vantorell::teste
