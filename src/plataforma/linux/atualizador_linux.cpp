#include "plataforma/linux/atualizador_linux.hpp"

#include "api/cliente_site.hpp"
#include "plataforma/minisign.hpp"
#include "plataforma/reinicio.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <system_error>
#include <unistd.h>

namespace vantorell {
namespace {

std::string texto_do_erro(int numero) {
    // Gives, for ENOENT, "No such file or directory (os error 2)".
    return std::system_category().message(numero) + " (os error " + std::to_string(numero) + ")";
}

// Closes on every way out.
class Descritor {
public:
    explicit Descritor(int fd = -1) : fd_(fd) {}
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // in between.
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    ~Descritor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

std::expected<void, std::string> escrever_tudo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes: if it takes 4 of 10, the loop goes on with the
        // remaining 6.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(texto_do_erro(errno));
        }
        // No progress and no error would repeat forever, so it is turned into an I/O error.
        if (n == 0) {
            return std::unexpected(texto_do_erro(EIO));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::optional<std::uint64_t> tamanho_anunciado(const CabecaHttp& cabeca) {
    const auto campo = cabeca.campo("Content-Length");
    if (!campo || campo->empty()) {
        return std::nullopt;
    }
    std::uint64_t valor = 0;
    const auto [fim, erro] = std::from_chars(campo->data(), campo->data() + campo->size(), valor);
    // The whole field must be one number that fits 64 bits: "1024" is accepted, "1024x" is not.
    // The size is only passed on as progress, so an unreadable one does not stop the download.
    if (erro != std::errc{} || fim != campo->data() + campo->size()) {
        return std::nullopt;
    }
    return valor;
}

std::string nome_aleatorio(const std::string& base) {
    unsigned char bytes[8] = {};
    std::size_t lidos = 0;
    while (lidos < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + lidos, sizeof bytes - lidos, 0);
        if (n > 0) {
            lidos += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    static constexpr char kHexa[] = "0123456789abcdef";
    // The maker's pid tells a dead run's leftover from a live run's download.
    std::string nome = "." + base + ".novo-" + std::to_string(::getpid()) + "-";
    for (const unsigned char b : bytes) {
        nome.push_back(kHexa[b >> 4]);
        nome.push_back(kHexa[b & 0x0f]);
    }
    return nome;
}

// The pid in a name that `nome_aleatorio` made for this executable:
// ".{name}.novo-{pid}-{16 hex digits}".
std::optional<pid_t> pid_da_sobra(std::string_view nome, std::string_view base) {
    // Appended, not concatenated: GCC 12 at -O3 misreads the temporaries as overlapping.
    std::string inicio = ".";
    inicio += base;
    inicio += ".novo-";
    if (!nome.starts_with(inicio)) {
        return std::nullopt;
    }
    nome.remove_prefix(inicio.size());
    const auto traco = nome.find('-');
    if (traco == std::string_view::npos || nome.size() - traco != 17 ||
        !std::ranges::all_of(nome.substr(traco + 1), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
        return std::nullopt;
    }
    std::int64_t pid = 0;
    const auto [fim, erro] = std::from_chars(nome.data(), nome.data() + traco, pid);
    if (erro != std::errc{} || fim != nome.data() + traco || pid <= 0 || pid > 2147483647) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// Both times are coarse (a start in clock ticks, a file's time from the kernel's coarse
// clock) and a live run writes its file from its start on: only a start this much later
// than the last write tells another process.
constexpr std::chrono::seconds kFolgaDoInicio{1};

// Whether the run that wrote a download last at `gravado` is gone. This run has begun no
// download when the sweep runs, so a file with its id is an earlier run's that had the same
// id; so is one whose id now belongs to a process started after the file's last write. When
// the process cannot be told about, the file stays.
bool de_execucao_encerrada(pid_t pid, std::chrono::nanoseconds gravado,
                           const VidaDosProcessos& processos) {
    if (pid == processos.proprio()) {
        return true;
    }
    const InicioDoProcesso inicio = processos.inicio(pid);
    switch (inicio.situacao) {
    case InicioDoProcesso::Situacao::ausente:
        return true;
    case InicioDoProcesso::Situacao::iniciado:
        return inicio.em > gravado + kFolgaDoInicio;
    case InicioDoProcesso::Situacao::desconhecido:
        break;
    }
    return false;
}

// Children get this long to end after SIGTERM before the restart kills them.
constexpr std::chrono::seconds kCarenciaDosFilhos{1};

class AtualizadorLinux final : public Atualizador {
public:
    explicit AtualizadorLinux(OpcoesAtualizadorLinux opcoes) : opcoes_(std::move(opcoes)) {
        if (!opcoes_.renomear) {
            opcoes_.renomear = [](int pasta, const char* de, const char* para) {
                return ::renameat(pasta, de, pasta, para);
            };
        }
    }

    std::expected<std::optional<AtualizacaoApp>, std::string> procurar() override {
        if (opcoes_.enderecos.empty()) {
            return std::unexpected("no update endpoint is configured");
        }
        std::string ultimo_erro;
        for (const std::string& modelo : opcoes_.enderecos) {
            auto r = procurar_em(preencher_endpoint(modelo, opcoes_.versao_atual, opcoes_.sistema,
                                                    opcoes_.arquitetura));
            // "No update" is also a success and ends the search. Only a failure moves on to the
            // next endpoint, and the last failure is the one reported.
            if (r) {
                return r;
            }
            ultimo_erro = std::move(r.error());
        }
        return std::unexpected(std::move(ultimo_erro));
    }

    std::expected<void, std::string> baixar_e_instalar(const AtualizacaoApp& atualizacao,
                                                       const AoReceberPedaco& ao_receber) override {
        // Everything that can be refused without the network is refused first.
        auto chave = ler_chave_minisign(opcoes_.chave_publica);
        if (!chave) {
            return std::unexpected(std::move(chave.error()));
        }
        auto assinatura = ler_assinatura_minisign(atualizacao.assinatura);
        if (!assinatura) {
            return std::unexpected(std::move(assinatura.error()));
        }
        // A signature by another key is caught here, before anything is downloaded.
        if (assinatura->id != chave->id) {
            return std::unexpected("the update was signed by another key (key id " +
                                   id_em_texto(assinatura->id) + ", expected " +
                                   id_em_texto(chave->id) + ")");
        }
        // The path is used as folder and name: "/opt/app" splits into "/opt" and "app".
        if (opcoes_.executavel.empty() || !opcoes_.executavel.has_filename() ||
            !opcoes_.executavel.has_parent_path()) {
            return std::unexpected("the path of the running executable is unknown");
        }
        // The create, rename and unlink below are relative to this descriptor, so they stay in the
        // same folder even if its path changes meanwhile.
        const Descritor pasta(
            ::open(opcoes_.executavel.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (pasta.fd() < 0) {
            return std::unexpected("open the executable's folder: " + texto_do_erro(errno));
        }
        const std::string nome = opcoes_.executavel.filename().string();
        struct stat atual {};
        // Links are not followed, so a symbolic link fails the regular-file check below; the
        // rename would replace the link and not its target.
        if (::fstatat(pasta.fd(), nome.c_str(), &atual, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected("read the executable: " + texto_do_erro(errno));
        }
        if (!S_ISREG(atual.st_mode)) {
            return std::unexpected("the executable is not a regular file");
        }

        std::string irmao;
        int fd = -1;
        for (int tentativa = 0; tentativa < 16 && fd < 0; ++tentativa) {
            irmao = nome_aleatorio(nome);
            // The same folder means the same filesystem, which rename needs. O_EXCL refuses a name
            // already taken, and only that case draws a new one, up to 16 times. Reading is
            // allowed too because the signature check uses this descriptor.
            fd = ::openat(pasta.fd(), irmao.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            return std::unexpected("create the new executable: " + texto_do_erro(errno));
        }
        const Descritor arquivo(fd);
        auto r = preencher_e_trocar(pasta.fd(), arquivo.fd(), irmao, nome, atual.st_mode,
                                    atualizacao, *chave, *assinatura, ao_receber);
        if (!r) {
            // Nothing of a refused or failed download stays beside the executable.
            (void)::unlinkat(pasta.fd(), irmao.c_str(), 0);
        }
        return r;
    }

    std::string reiniciar() override {
        if (opcoes_.executavel.empty()) {
            return "the path of the running executable is unknown";
        }
        std::string caminho = opcoes_.executavel.string();
        // Looked at first: a restart that cannot happen must not end the web engine.
        if (::access(caminho.c_str(), X_OK) != 0) {
            return "start the new version: " + texto_do_erro(errno);
        }
        // The new program keeps this process id: children left running would become its
        // zombies, and every inherited descriptor would stay open in it.
        encerrar_processos_filhos(kCarenciaDosFilhos);
        fechar_descritores_ao_executar();
        char* argv[] = {caminho.data(), nullptr};
        (void)std::fflush(nullptr);
        ::execve(caminho.c_str(), argv, environ);
        return "start the new version: " + texto_do_erro(errno);
    }

private:
    [[nodiscard]] std::expected<std::optional<AtualizacaoApp>, std::string>
    procurar_em(const std::string& url) const {
        OpcoesCliente o = opcoes_do_cliente(opcoes_.rede);
        o.usar_jarra = false; // the update check never carries the session
        const ClienteSite cliente(opcoes_.rede, o, nullptr);
        PedidoHttp pedido;
        pedido.endereco = url;
        pedido.cabecalhos.emplace_back("Accept: application/json");
        std::string corpo;
        bool grande_demais = false;
        pedido.receber = [&](std::string_view pedaco) {
            // Tested before appending, so the body never grows past the limit.
            if (corpo.size() + pedaco.size() > kMaximoRespostaAtualizacao) {
                grande_demais = true;
                return false;
            }
            corpo.append(pedaco);
            return true;
        };
        const ResultadoHttp resultado = cliente.enviar(pedido);
        // Comes before the transfer's own failure, so an answer cut off for its size is reported
        // as such.
        if (grande_demais) {
            return std::unexpected("the update answer is larger than " +
                                   std::to_string(kMaximoRespostaAtualizacao) + " bytes");
        }
        if (resultado.falha) {
            return std::unexpected(resultado.falha->descricao);
        }
        const std::uint16_t status = resultado.cabeca ? resultado.cabeca->status : 0;
        // 204 means there is no update: an empty result, not an error.
        if (status == 204) {
            return std::optional<AtualizacaoApp>{};
        }
        if (status != 200) {
            return std::unexpected("the update endpoint answered status " + std::to_string(status));
        }
        return ler_resposta_atualizacao(corpo, opcoes_.versao_atual);
    }

    std::expected<void, std::string>
    preencher_e_trocar(int pasta, int fd, const std::string& irmao, const std::string& nome,
                       mode_t modo, const AtualizacaoApp& atualizacao, const ChaveMinisign& chave,
                       const AssinaturaMinisign& assinatura, const AoReceberPedaco& ao_receber) {
        OpcoesCliente o = opcoes_de_download(opcoes_.rede);
        o.limite_leitura = opcoes_.limite_parada;
        const ClienteSite cliente(opcoes_.rede, o, nullptr);

        PedidoHttp pedido;
        pedido.endereco = atualizacao.endereco;
        std::optional<std::uint64_t> total;
        std::uint16_t status = 0;
        pedido.ler_corpo = [&](const CabecaHttp& cabeca) {
            status = cabeca.status;
            total = tamanho_anunciado(cabeca);
            return status >= 200 && status <= 299;
        };
        std::string erro_de_escrita;
        // The signature names no size, so the cap of an unsigned package bounds the file.
        const std::uint64_t limite = opcoes_.rede.limite_download_sem_tamanho;
        std::uint64_t recebidos = 0;
        bool grande_demais = false;
        pedido.receber = [&](std::string_view pedaco) {
            recebidos += pedaco.size();
            if (recebidos > limite) {
                grande_demais = true;
                return false;
            }
            if (auto escrito = escrever_tudo(fd, pedaco); !escrito) {
                erro_de_escrita = "write the new executable: " + escrito.error();
                return false;
            }
            if (ao_receber) {
                ao_receber(pedaco.size(), total);
            }
            return true;
        };
        const ResultadoHttp resultado = cliente.enviar(pedido);
        if (grande_demais) {
            return std::unexpected("download: more than " + std::to_string(limite) + " bytes");
        }
        if (!erro_de_escrita.empty()) {
            return std::unexpected(std::move(erro_de_escrita));
        }
        if (resultado.falha) {
            return std::unexpected("download: " + resultado.falha->descricao);
        }
        if (status < 200 || status > 299) {
            return std::unexpected("the download answered status " + std::to_string(status));
        }
        if (::fsync(fd) != 0) {
            return std::unexpected("write the new executable: " + texto_do_erro(errno));
        }
        // What is checked is the file on disk that the rename will put in place.
        if (auto conferida = conferir_arquivo_minisign(fd, chave, assinatura); !conferida) {
            return conferida;
        }
        if (::fchmod(fd, modo & 0777) != 0) {
            return std::unexpected("set the new executable's mode: " + texto_do_erro(errno));
        }
        // The running executable stays whole until the new one replaces it in one step.
        if (opcoes_.renomear(pasta, irmao.c_str(), nome.c_str()) != 0) {
            return std::unexpected("replace the executable: " + texto_do_erro(errno));
        }
        (void)::fsync(pasta);
        return {};
    }

    OpcoesAtualizadorLinux opcoes_;
};

std::string em_minusculas(std::string texto) {
    for (char& c : texto) {
        if (c >= 'A' && c <= 'Z') {
            // Only ASCII capitals change, whatever the locale: "Linux" becomes "linux".
            c = static_cast<char>(c + 32);
        }
    }
    return texto;
}

} // namespace

void limpar_sobras_da_atualizacao(const std::filesystem::path& executavel,
                                  const VidaDosProcessos& processos) {
    if (!executavel.has_filename() || !executavel.has_parent_path()) {
        return;
    }
    const Descritor pasta(
        ::open(executavel.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (pasta.fd() < 0) {
        return;
    }
    const int copia = ::fcntl(pasta.fd(), F_DUPFD_CLOEXEC, 0);
    DIR* listagem = copia < 0 ? nullptr : ::fdopendir(copia);
    if (listagem == nullptr) {
        if (copia >= 0) {
            ::close(copia);
        }
        return;
    }
    std::vector<std::pair<std::string, pid_t>> sobras;
    const std::string base = executavel.filename().string();
    while (const dirent* e = ::readdir(listagem)) {
        if (const auto pid = pid_da_sobra(e->d_name, base)) {
            sobras.emplace_back(e->d_name, *pid);
        }
    }
    ::closedir(listagem);
    for (const auto& [nome, pid] : sobras) {
        // Only the plain file a download makes; a link or a folder of that name is not ours.
        struct stat st {};
        if (::fstatat(pasta.fd(), nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            continue;
        }
        const auto gravado =
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
        if (de_execucao_encerrada(pid, gravado, processos)) {
            (void)::unlinkat(pasta.fd(), nome.c_str(), 0);
        }
    }
}

std::unique_ptr<Atualizador> criar_atualizador_linux(OpcoesAtualizadorLinux opcoes) {
    return std::make_unique<AtualizadorLinux>(std::move(opcoes));
}

std::expected<std::unique_ptr<Atualizador>, std::string>
criar_atualizador_do_sistema(const Configuracao& configuracao, std::vector<std::string> enderecos) {
    OpcoesAtualizadorLinux o;
    o.versao_atual = configuracao.versao_app;
    o.chave_publica = configuracao.chave_publica_atualizador;
    o.enderecos = std::move(enderecos);
    std::error_code ec;
    // If the link cannot be read the path stays empty, and installing and restarting then refuse
    // with a message.
    std::string executavel = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // Once replaced (an update whose restart failed), the running file is named as deleted;
    // its path is where the installed executable now is.
    constexpr std::string_view kApagado = " (deleted)";
    if (executavel.ends_with(kApagado)) {
        executavel.resize(executavel.size() - kApagado.size());
    }
    o.executavel = executavel;
    struct utsname nomes {};
    // If uname fails, system and architecture stay empty.
    if (::uname(&nomes) == 0) {
        o.sistema = em_minusculas(nomes.sysname);
        o.arquitetura = nomes.machine;
    }
    o.rede = configuracao;
    o.limite_parada = configuracao.limite_leitura_download;
    return criar_atualizador_linux(std::move(o));
}

} // namespace vantorell
