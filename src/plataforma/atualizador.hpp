#pragma once
// The self-update facility: asks the site's update endpoint whether a newer version of the
// application exists, downloads it, checks its minisign signature with the configured key,
// puts it in place of the running executable, and starts it. The Linux implementation lives
// in plataforma/linux; tests run it against the fake site with a key made by the test.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vantorell {

struct Configuracao;

// What a check found. The program reads only the version and the notes; the rest is the
// facility's own and goes back to it untouched.
struct AtualizacaoApp {
    std::string versao;
    std::optional<std::string> notas;
    std::string endereco;   // where the new executable is downloaded from
    std::string assinatura; // its minisign signature, as the site sent it
};

// Called for each piece of the download: its length and the announced total, if any.
using AoReceberPedaco =
    std::function<void(std::size_t tamanho, std::optional<std::uint64_t> total)>;

class Atualizador {
public:
    virtual ~Atualizador() = default;

    // Asks each endpoint in turn until one answers. None: no version above the running one.
    // The error is the facility's own text.
    [[nodiscard]] virtual std::expected<std::optional<AtualizacaoApp>, std::string> procurar() = 0;

    // Downloads the update, checks its signature and replaces the executable. On failure
    // nothing was replaced.
    [[nodiscard]] virtual std::expected<void, std::string>
    baixar_e_instalar(const AtualizacaoApp& atualizacao, const AoReceberPedaco& ao_receber) = 0;

    // Starts the installed executable in place of this process, as a plain start (none of
    // this run's arguments). Returns only when that failed, with the reason.
    [[nodiscard]] virtual std::string reiniciar() = 0;
};

// Builds an updater from the application's settings (its version and updater key) with these
// endpoints, which may hold the placeholders below.
using FabricaAtualizador = std::function<std::expected<std::unique_ptr<Atualizador>, std::string>(
    std::vector<std::string> enderecos)>;

// When the process that now has a given id started.
struct InicioDoProcesso {
    enum class Situacao {
        ausente,     // no process has the id
        iniciado,    // `em` holds its start
        desconhecido // it cannot be told
    };
    Situacao situacao = Situacao::desconhecido;
    // Wall-clock time since the Unix epoch, as file times are kept.
    std::chrono::nanoseconds em{};
};

// What the sweep of update leftovers asks about the runs that made them; tests answer in
// place of the machine's process list.
class VidaDosProcessos {
public:
    virtual ~VidaDosProcessos() = default;
    [[nodiscard]] virtual pid_t proprio() const = 0;
    [[nodiscard]] virtual InicioDoProcesso inicio(pid_t pid) const = 0;
};

// This machine's processes.
[[nodiscard]] const VidaDosProcessos& processos_do_sistema();

// Removes the downloads that updates of runs no longer alive left beside the executable (a
// run killed mid-way leaves its partial file there). A file's maker is gone when its id is
// this run's own (run at start, before any download of this run), when no process has it,
// or when the process that has it now started after the file was last written (the id was
// reused, as in a fresh PID namespace). Only plain files of the exact name a download
// makes; never follows a link; failures are ignored.
void limpar_sobras_da_atualizacao(const std::filesystem::path& executavel,
                                  const VidaDosProcessos& processos = processos_do_sistema());

// The platform's updater; replaces the running executable.
[[nodiscard]] std::expected<std::unique_ptr<Atualizador>, std::string>
criar_atualizador_do_sistema(const Configuracao& configuracao, std::vector<std::string> enderecos);

// The endpoint with "{{current_version}}", "{{target}}" and "{{arch}}" replaced by the
// running version, the system's name and the processor, each percent-encoded (letters,
// digits and "-._~" as they are).
[[nodiscard]] std::string preencher_endpoint(std::string_view modelo, std::string_view versao,
                                             std::string_view sistema,
                                             std::string_view arquitetura);

// Reads the endpoint's answer {version, notes, url, signature}: none when the offered version
// is not above the running one. The url must be https. The running version must itself be a
// semantic version.
[[nodiscard]] std::expected<std::optional<AtualizacaoApp>, std::string>
ler_resposta_atualizacao(std::string_view corpo, std::string_view versao_atual);

} // namespace vantorell
