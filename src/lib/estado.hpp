#pragma once
// The application's one shared state, created once at start-up and lent to every command
// and to the watcher for the life of the process.

#include "api/cliente_site.hpp"
#include "api/jarra_cookies.hpp"
#include "api/login_pendente.hpp"
#include "api/sessao.hpp"
#include "lib/despachante.hpp"
#include "lib/portao.hpp"
#include "lib/slot_atualizacao.hpp"
#include "plataforma/cofre.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// One notice waiting for the page.
struct Aviso {
    std::string slug;
    std::string texto;
    std::string tipo;

    friend bool operator==(const Aviso&, const Aviso&) = default;
};

// {"slug", "texto", "tipo"}, in this order.
[[nodiscard]] nlohmann::ordered_json aviso_em_json(const Aviso& aviso);

// The notices list; its lock is held only to append or to take the whole list.
class AvisosEmEspera {
public:
    void acrescentar(Aviso aviso);
    // Every notice, in the order added; the list is empty afterwards.
    [[nodiscard]] std::vector<Aviso> tirar_todos();

private:
    std::mutex trava_;
    std::vector<Aviso> avisos_;
};

// Members are built in this order and released in the reverse one, so the session goes
// before the store and the jar it borrows.
struct Estado {
    Estado(ClienteSite cliente_site, ClienteSite cliente_sem_redirecionar,
           std::shared_ptr<JarraCookies> jarra, std::unique_ptr<Cofre> cofre_da_sessao,
           std::filesystem::path arquivo_sessao);
    Estado(const Estado&) = delete;
    Estado& operator=(const Estado&) = delete;

    // Every site request but one.
    const ClienteSite cliente;
    // Only the request for an extension's download address.
    const ClienteSite cliente_sem_redirecionamento;
    // The one jar of both clients.
    const std::shared_ptr<JarraCookies> cookies;
    // The secret store that keeps the session (declared before the session that uses it).
    const std::unique_ptr<Cofre> cofre;
    // The session save and sign-out, over the jar, the store and the marker file
    // (`sessao.arquivo_sessao`).
    ArmazemSessao sessao;
    // The single-operation gate.
    PortaoOperacao operacao;
    // The sign-in in progress.
    LoginPendente login_pendente;
    // The application update found by the last check that succeeded.
    SlotAtualizacaoApp atualizacao_app;
    // Notices for the page, appended by the post-install check.
    AvisosEmEspera avisos_em_espera;
};

// The shell's managed state: the one `Estado`, registered once.
class EstadosGerenciados {
public:
    // A second registration is a broken invariant that ends the process.
    void registrar(std::unique_ptr<Estado> estado);
    // None before registration.
    [[nodiscard]] Estado* procurar() const;

private:
    mutable std::mutex trava_;
    std::unique_ptr<Estado> estado_;
};

// For a command body: the state, or the shell's refusal naming the argument and the command.
[[nodiscard]] std::expected<std::reference_wrapper<Estado>, RecusaCasca>
obter_estado(const EstadosGerenciados& estados, std::string_view comando,
             std::string_view argumento = "estado");

// For code that is not a command (the watcher): no state is a broken invariant.
[[nodiscard]] Estado& procurar_estado(const EstadosGerenciados& estados);

} // namespace vantorell
