#pragma once
// Gathering the facts of the diagnostics report: the outside programs (each with a time
// limit), the Adobe installations, the hosts' signature refusals in the CEP logs, the
// extension copies and the analysis-engine folders. Nothing here fails: a fact that cannot be
// had takes its fallback value.

#include "local/copia_local.hpp"
#include "local/diagnostico_relatorio.hpp"
#include "plataforma/programas.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// The outside programs the report runs (the Mac's paths in the product; stand-ins in tests).
struct ProgramasDoDiagnostico {
    std::filesystem::path sw_vers = "/usr/bin/sw_vers";
    std::filesystem::path defaults = "/usr/bin/defaults";
    // For each run.
    std::chrono::milliseconds limite{5'000};
};

// The bytes read of one CEP log (its end) and the longest line looked at.
inline constexpr std::size_t kLimiteLogCep = std::size_t{16} << 20;
inline constexpr std::size_t kLimiteLinhaLogCep = std::size_t{64} << 10;
// An Info.plist larger than this gives no version.
inline constexpr std::size_t kLimiteInfoPlist = std::size_t{1} << 20;
// Refusal lines kept.
inline constexpr std::size_t kMaximoRecusas = 20;

// Runs the report's programs. A program that could not be started or ran past its time limit
// is not started again for the same report: its later answers are the fallback at once.
class LeitorDeProgramas {
public:
    LeitorDeProgramas(Programas& programas, ProgramasDoDiagnostico nomes)
        : programas_(programas), nomes_(std::move(nomes)) {}

    // sw_vers with one option: its output decoded and trimmed, whatever its exit status; the
    // empty text when it gives nothing.
    [[nodiscard]] std::string ler_sw_vers(std::string_view opcao);
    // defaults read domain key: its output decoded and trimmed when it exits with 0.
    [[nodiscard]] std::optional<std::string> ler_default(std::string_view dominio,
                                                         std::string_view chave);
    // "PlayerDebugMode" then "LogLevel" of com.adobe.CSXS.{numero}; none when both are none.
    [[nodiscard]] std::optional<ChavesCsxs> ler_chaves_csxs(int numero);

private:
    [[nodiscard]] std::optional<ResultadoPrograma> rodar(const std::filesystem::path& executavel,
                                                         std::vector<std::string> argumentos,
                                                         bool& indisponivel);

    Programas& programas_;
    ProgramasDoDiagnostico nomes_;
    bool sw_vers_indisponivel_ = false;
    bool defaults_indisponivel_ = false;
};

// "{nome} {versao} ({build}) x86_64".
[[nodiscard]] std::string texto_do_sistema(std::string_view nome, std::string_view versao,
                                           std::string_view build);

// The text between "<string>" and "</string>" after the first
// "<key>CFBundleShortVersionString</key>", trimmed; none when a search fails.
[[nodiscard]] std::optional<std::string> versao_do_info_plist(std::string_view plist);

// The Premiere Pro and After Effects folders of the applications folder that hold their
// inner application, sorted by name (bytes).
[[nodiscard]] std::vector<ProgramaAdobe>
listar_programas_adobe(const std::filesystem::path& aplicativos);

// A line that names a refused signature of one of the maker's extensions.
[[nodiscard]] bool eh_linha_de_recusa(std::string_view linha);

// From the last line to the first, each key (the text after the last blank) once, at most
// 20; given back oldest first.
[[nodiscard]] std::vector<std::string> escolher_recusas(const std::vector<std::string>& coletadas);

// The refusal lines of the CEP logs ("CEP*.log" directly in the folder, in the listing's
// order), each as "{arquivo}: {linha}", then chosen as above. A log that cannot be read, or
// holds a line that is not UTF-8, gives nothing.
[[nodiscard]] std::vector<std::string> linhas_de_recusa(const std::filesystem::path& pasta_logs);

// One line per analysis-engine folder in the home folder that has anything in it.
[[nodiscard]] std::vector<std::string>
linhas_do_motor(const std::optional<std::filesystem::path>& home);

[[nodiscard]] std::vector<CopiaNoRelatorio>
copias_no_relatorio(const std::vector<CopiaLocal>& copias);

// The local date and time as "%Y-%m-%d %H:%M".
[[nodiscard]] std::string data_local(std::chrono::system_clock::time_point quando);

struct EntradasDiagnostico {
    std::string versao;
    std::string data;
    std::filesystem::path raiz_sistema = "/";
    std::optional<std::filesystem::path> home;
    std::filesystem::path pasta_logs;
    Programas* programas = nullptr;
    ProgramasDoDiagnostico nomes;
    // The running host applications; empty: none.
    std::function<std::vector<std::string>()> hosts;
};

// The local facts, in the report's order; the probe's and the account's answers are given.
[[nodiscard]] FatosDiagnostico coletar_diagnostico(const EntradasDiagnostico& entradas,
                                                   bool alcancavel, bool logado);

} // namespace vantorell
