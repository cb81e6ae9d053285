#pragma once
// The watcher: one background task for the application's whole life. Every 5 seconds it
// consumes the request file "mostrar.pedido", tells the page when the update queue changed,
// and installs the queued slugs once no host application runs; after a host session it runs
// the post-install check.

#include "api/catalogo.hpp"
#include "lib/comandos_quadro.hpp"
#include "lib/erro_comando.hpp"
#include "painel/pos_instalacao.hpp"
#include "plataforma/casca.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

inline constexpr std::chrono::seconds pausa_do_vigia{5};

// The outcome of one queued install: exactly one of `versao` and `erro` is set.
struct ResultadoFila {
    std::string slug;
    std::optional<std::string> versao;
    std::optional<std::string> erro;
};

// {"slug", "versao", "erro"}, in this order.
[[nodiscard]] nlohmann::ordered_json resultado_fila_em_json(const ResultadoFila& resultado);
// {"fila", "hostsAbertos"}, in this order.
[[nodiscard]] std::string serializar_estado_fila(const EstadoFila& estado);

[[nodiscard]] std::filesystem::path arquivo_de_pedido_de_mostrar();

struct AmbienteVigia {
    Casca& casca;
    // The gate and the notices, for the post-install check.
    PortaoOperacao& operacao;
    AvisosEmEspera& avisos;
    std::function<std::vector<std::string>()> listar_hosts;
    std::function<std::expected<Catalogo, ErroApi>()> buscar_catalogo;
    // Whether a catalog entry may be installed.
    std::function<bool(const ExtensaoCatalogo&)> item_valido;
    // The same start as the page's install: gate, hosts guard, install job.
    std::function<std::expected<std::string, ErroComando>(std::string_view slug)> instalar;
    std::function<std::expected<void, std::string>(std::string_view bundle)> restaurar;
    // Waits; tests pass a clock of their own.
    std::function<void(std::chrono::milliseconds)> dormir;
};

class Vigia {
public:
    explicit Vigia(AmbienteVigia ambiente) : ambiente_(std::move(ambiente)) {}

    // Before the first cycle: the post-install check when no host runs, then the first look
    // at the hosts.
    void comecar();
    // One cycle, beginning with its pause.
    void ciclo();
    // `comecar`, then cycles for ever.
    [[noreturn]] void vigiar();

    [[nodiscard]] const std::vector<std::string>& fila_anunciada() const { return anunciada_; }
    [[nodiscard]] bool hosts_estavam_abertos() const { return hosts_abertos_; }

private:
    void conferir(bool sessao_terminou);
    void emitir_fila(const std::vector<std::string>& fila, const std::vector<std::string>& hosts);
    void na_janela(std::function<void(Janela&)> operacao);
    void instalar_fila(const std::vector<std::string>& retrato);

    AmbienteVigia ambiente_;
    std::vector<std::string> anunciada_;
    bool hosts_abertos_ = false;
};

} // namespace vantorell
