#include "plataforma/atualizador.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vantorell {
namespace {

// A stat line is a few hundred bytes; its name part is at most 64.
constexpr std::size_t kLimiteStat = 4096;

std::chrono::nanoseconds agora_no(clockid_t relogio) {
    timespec t{};
    (void)::clock_gettime(relogio, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The start field of /proc/N/stat, in clock ticks since boot. The name in parentheses may
// hold blanks and parentheses itself, so the fields are counted from the last ")".
std::optional<std::uint64_t> ticks_do_inicio(std::string_view linha) {
    const auto fecha = linha.rfind(')');
    if (fecha == std::string_view::npos) {
        return std::nullopt;
    }
    linha.remove_prefix(fecha + 1);
    // Fields 3 (the state) to 22 (the start) follow the name.
    constexpr int kCamposAteOInicio = 20;
    std::string_view campo;
    for (int i = 0; i < kCamposAteOInicio; ++i) {
        while (linha.starts_with(' ')) {
            linha.remove_prefix(1);
        }
        const auto fim = linha.find(' ');
        campo = linha.substr(0, fim);
        linha.remove_prefix(fim == std::string_view::npos ? linha.size() : fim);
        if (campo.empty()) {
            return std::nullopt;
        }
    }
    std::uint64_t ticks = 0;
    const auto [fim, erro] = std::from_chars(campo.data(), campo.data() + campo.size(), ticks);
    if (erro != std::errc{} || fim != campo.data() + campo.size()) {
        return std::nullopt;
    }
    return ticks;
}

std::optional<std::string> ler_stat(pid_t pid) {
    const std::string caminho = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string conteudo;
    std::array<char, 1024> bloco{};
    while (conteudo.size() < kLimiteStat) {
        const ssize_t n = ::read(fd, bloco.data(), bloco.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        conteudo.append(bloco.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return conteudo;
}

class VidaDosProcessosProc final : public VidaDosProcessos {
public:
    [[nodiscard]] pid_t proprio() const override { return ::getpid(); }

    [[nodiscard]] InicioDoProcesso inicio(pid_t pid) const override {
        using Situacao = InicioDoProcesso::Situacao;
        const auto linha = ler_stat(pid);
        if (!linha) {
            const bool ausente = ::kill(pid, 0) != 0 && errno == ESRCH;
            return {ausente ? Situacao::ausente : Situacao::desconhecido, {}};
        }
        const auto ticks = ticks_do_inicio(*linha);
        const long por_segundo = ::sysconf(_SC_CLK_TCK);
        if (!ticks || por_segundo <= 0) {
            return {};
        }
        const auto hz = static_cast<std::uint64_t>(por_segundo);
        const auto desde_o_boot =
            std::chrono::seconds(*ticks / hz) +
            std::chrono::nanoseconds((*ticks % hz) * std::uint64_t{1'000'000'000} / hz);
        // The start counts from boot on the clock that includes suspend; the wall clock's
        // distance from it puts the start on the time line of file times. The tick cuts the
        // start down, so a live run's own file never looks older than its run.
        const auto boot = agora_no(CLOCK_REALTIME) - agora_no(CLOCK_BOOTTIME);
        return {Situacao::iniciado, boot + desde_o_boot};
    }
};

} // namespace

const VidaDosProcessos& processos_do_sistema() {
    static const VidaDosProcessosProc processos;
    return processos;
}

} // namespace vantorell
