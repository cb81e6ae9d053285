#include "plataforma/processos.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vantorell {
namespace {

// argv[0] is a path; a few pages hold any real one.
constexpr std::size_t kLimiteLinha = std::size_t{16} * 1024;

// Up to limite bytes of one /proc file; none when it cannot be opened or read.
std::optional<std::string> ler_proc(const std::string& caminho, std::size_t limite) {
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string conteudo;
    std::array<char, 4096> bloco{};
    while (conteudo.size() < limite) {
        const ssize_t n =
            ::read(fd, bloco.data(), std::min(bloco.size(), limite - conteudo.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        conteudo.append(bloco.data(), static_cast<std::size_t>(n));
        // Only argv[0] is wanted: the rest of the command line is not read.
        if (conteudo.find('\0') != std::string::npos) {
            break;
        }
    }
    ::close(fd);
    return conteudo;
}

// One process's line: argv[0] as it was started, which is the full executable path for an
// application bundle; a process without a command line (a kernel thread, a zombie) has its
// short name instead. A line never holds a line break, so one process is one line.
std::optional<std::string> linha_do_processo(std::string_view pid) {
    const std::string pasta = "/proc/" + std::string(pid);
    std::string linha;
    if (auto cmdline = ler_proc(pasta + "/cmdline", kLimiteLinha)) {
        linha = cmdline->substr(0, cmdline->find('\0'));
    }
    if (linha.empty()) {
        auto comm = ler_proc(pasta + "/comm", 64);
        if (!comm) {
            return std::nullopt;
        }
        linha = std::move(*comm);
        while (!linha.empty() && linha.back() == '\n') {
            linha.pop_back();
        }
    }
    std::ranges::replace(linha, '\n', ' ');
    if (linha.empty()) {
        return std::nullopt;
    }
    return linha;
}

std::vector<std::string> listar_proc() {
    std::vector<std::pair<long, std::string>> por_pid;
    std::error_code erro;
    std::filesystem::directory_iterator it("/proc", erro);
    if (erro) {
        return {};
    }
    for (const auto fim = std::filesystem::directory_iterator(); it != fim; it.increment(erro)) {
        if (erro) {
            return {};
        }
        const std::string nome = it->path().filename().string();
        if (nome.empty() ||
            !std::ranges::all_of(nome, [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        if (auto linha = linha_do_processo(nome)) {
            por_pid.emplace_back(std::stol(nome), std::move(*linha));
        }
    }
    // ps lists in process id order.
    std::ranges::sort(por_pid, {}, &std::pair<long, std::string>::first);
    std::vector<std::string> linhas;
    linhas.reserve(por_pid.size());
    for (auto& [pid, linha] : por_pid) {
        linhas.push_back(std::move(linha));
    }
    return linhas;
}

class ProcessosProc final : public Processos {
public:
    std::vector<std::string> listar(std::chrono::milliseconds limite) override;
};

// A read of /proc/N/cmdline waits on that process's memory lock and can stall behind a
// process stuck in the kernel, so the listing runs on a thread of its own; past the limit the
// caller gets the empty list and the thread finishes (or not) on its own, owning its state.
std::vector<std::string> ProcessosProc::listar(std::chrono::milliseconds limite) {
    struct Comum {
        std::mutex trava;
        std::condition_variable pronto;
        std::optional<std::vector<std::string>> linhas;
    };
    auto comum = std::make_shared<Comum>();
    try {
        std::thread([comum] {
            auto linhas = listar_proc();
            const std::lock_guard guarda(comum->trava);
            comum->linhas = std::move(linhas);
            comum->pronto.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {};
    }
    std::unique_lock guarda(comum->trava);
    if (!comum->pronto.wait_for(guarda, limite, [&] { return comum->linhas.has_value(); })) {
        return {};
    }
    return std::move(comum->linhas).value_or(std::vector<std::string>{});
}

} // namespace

std::unique_ptr<Processos> criar_processos_do_sistema() {
    return std::make_unique<ProcessosProc>();
}

} // namespace vantorell
