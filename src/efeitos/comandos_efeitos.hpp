#pragma once
// The effects commands of the page: install or update effects behind one administrator
// prompt for all of them, and remove one. Everything that needs no rights (signed version,
// download, digest, package check) is done here; the one privileged step is one run of a
// helper mode through the elevated launcher.

#include "efeitos/lista_efeitos.hpp"
#include "lib/configuracao.hpp"
#include "lib/despachante.hpp"
#include "lib/erro_comando.hpp"
#include "lib/estado.hpp"
#include "lib/tarefas.hpp"
#include "plataforma/elevacao.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// Told after each downloaded chunk: bytes so far and the expected total when known.
using AoBaixarEfeito = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// What the effects commands use besides the shared state.
struct AmbienteEfeitos {
    Configuracao configuracao;
    // The hosts guard.
    std::function<std::expected<void, ErroComando>()> exigir_hosts_fechados;
    // One "progresso" event: slug, phase, bytes received, total.
    std::function<void(std::string_view, std::string_view, std::uint64_t,
                       std::optional<std::uint64_t>)>
        progresso;
    // Downloads from an address into the package path, answering the stored file's SHA-256
    // (lower-case hexadecimal) or the failure text.
    std::function<std::expected<std::string, std::string>(
        std::string_view endereco, const std::filesystem::path& pacote,
        std::optional<std::uint64_t> tamanho_assinado, const AoBaixarEfeito& ao_baixar)>
        baixar;
    std::shared_ptr<Elevador> elevador;
    // Where the launcher runs; must outlive the commands.
    PoolDeThreads* bloqueantes = nullptr;
    AgoraEmMs agora;
};

struct ResultadoEfeito {
    std::string slug;
    std::optional<std::string> versao;
    std::optional<std::string> erro;

    friend bool operator==(const ResultadoEfeito&, const ResultadoEfeito&) = default;
};

// {"slug", "versao", "erro"}, in this order.
[[nodiscard]] nlohmann::ordered_json resultado_efeito_em_json(const ResultadoEfeito& resultado);

// The package file of one effect version: the app folder's "downloads/SLUG-VERSION.zip".
[[nodiscard]] std::filesystem::path pacote_do_efeito(const std::filesystem::path& pasta_do_app,
                                                     std::string_view slug,
                                                     std::string_view versao);

// `instalar_efeitos`: first one row per slug that failed while being prepared, then one per
// prepared effect, all in request order.
[[nodiscard]] std::expected<std::vector<ResultadoEfeito>, ErroComando>
instalar_efeitos(Estado& estado, const AmbienteEfeitos& ambiente,
                 const std::vector<std::string>& slugs);

// `desinstalar_efeito`.
[[nodiscard]] std::expected<void, ErroComando>
desinstalar_efeito(Estado& estado, const AmbienteEfeitos& ambiente, const std::string& slug);

// The three effects commands for the dispatcher's table, all run as tasks.
[[nodiscard]] std::vector<Comando>
comandos_de_efeitos(const std::shared_ptr<const AmbienteEfeitos>& ambiente,
                    const EstadosGerenciados* estados);

} // namespace vantorell
