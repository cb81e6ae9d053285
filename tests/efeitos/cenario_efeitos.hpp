#pragma once
// The effects commands against the fake site: a catalog of effects, one signed version per
// effect, packages handed over by a stand-in download, a scripted hosts guard, recorded
// progress events, and a launcher that runs the real helper program against a temporary root.

#include "ajudante_teste.hpp"
#include "apoio/site_falso.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "efeitos/comandos_efeitos.hpp"
#include "lib/estado_teste.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace vantorell::teste {

struct EventoProgresso {
    std::string slug;
    std::string fase;
    std::uint64_t recebidos = 0;
    std::optional<std::uint64_t> total;
    friend bool operator==(const EventoProgresso&, const EventoProgresso&) = default;
};

// A launcher that answers from a script and records what it was asked.
class ElevadorRoteirizado : public Elevador {
public:
    explicit ElevadorRoteirizado(std::expected<SaidaElevada, ErroElevacao> resposta)
        : resposta_(std::move(resposta)) {}
    std::expected<SaidaElevada, ErroElevacao>
    executar(const std::vector<std::string>& argumentos) override {
        std::lock_guard trava(trava_);
        recebidos.push_back(argumentos);
        return resposta_;
    }
    std::vector<std::vector<std::string>> recebidos;

private:
    std::mutex trava_;
    std::expected<SaidaElevada, ErroElevacao> resposta_;
};

struct CenarioEfeitos {
    CenarioAjudante disco; // the temporary root, the sentinel, the helper program
    HomeTemporario home;
    SiteFalso site;
    Configuracao configuracao;
    EstadoDeTeste estado;
    PoolDeThreads bloqueantes{"bloqueantes-teste", 4};

    std::mutex trava;
    nlohmann::json efeitos = nlohmann::json::array();   // the catalog's effects
    std::map<std::string, RespostaFalsa> versoes;       // by product
    std::map<std::string, std::string> pacotes;         // package bytes by slug
    std::deque<std::expected<void, ErroComando>> hosts; // guard answers; empty: closed
    int consultas_de_hosts = 0;
    std::vector<EventoProgresso> eventos;
    std::vector<std::filesystem::path> baixados;

    CenarioEfeitos();

    // A catalog effect ready for the Mac, with a signed version and a package whose bundles
    // are complete; `pacote` replaces those entries.
    void efeito(const std::string& slug, const std::string& pasta,
                const std::vector<std::string>& arquivos, const std::string& versao,
                std::optional<std::vector<EntradaZipTeste>> pacote = std::nullopt);

    // The launcher that runs the helper program under the temporary root.
    [[nodiscard]] std::shared_ptr<Elevador> ajudante_real() const;
    [[nodiscard]] AmbienteEfeitos ambiente(std::shared_ptr<Elevador> elevador);
    [[nodiscard]] std::vector<std::string> fases(const std::string& slug);
};

} // namespace vantorell::teste
