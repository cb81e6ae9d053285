#include "local/trava.hpp"

#include "comum/json_campos.hpp"
#include "comum/json_escrita.hpp"
#include "comum/json_estrito.hpp"
#include "comum/passo_de_arquivo.hpp"
#include "lib/mensagens.hpp"
#include "local/bundle_id.hpp"
#include "local/mover.hpp"
#include "local/pastas.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view texto_dono_vivo =
    "A atualização automática do painel está trocando esta extensão agora.";
constexpr std::string_view texto_sem_trava = "Não deu para travar a pasta da extensão.";
// A lock record is a few dozen bytes; anything much larger is not one.
constexpr std::size_t limite_do_arquivo = 65536;

std::optional<DonoTrava> dono_do_json(const nlohmann::json& valor) {
    if (!valor.is_object()) {
        return std::nullopt;
    }
    auto pid = inteiro_exigido<std::int64_t>(valor, "pid");
    auto at = inteiro_exigido<std::int64_t>(valor, "at");
    auto by = texto_exigido(valor, "by");
    if (!pid || !at || !by) {
        return std::nullopt;
    }
    return DonoTrava{*pid, *at, std::move(*by)};
}

std::optional<std::int64_t> em_ms(const timespec& t) {
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(t.tv_sec), std::int64_t{1000}, &ms) ||
        __builtin_add_overflow(ms, static_cast<std::int64_t>(t.tv_nsec / 1000000), &ms)) {
        return std::nullopt;
    }
    return ms;
}

// Whether `agora - antes` reaches `limite`; a difference too large to compute does.
bool idade_alcanca(std::int64_t agora, std::int64_t antes, std::int64_t limite) {
    std::int64_t idade = 0;
    if (__builtin_sub_overflow(agora, antes, &idade)) {
        return agora > antes;
    }
    return idade >= limite;
}

enum class Situacao {
    sumiu,     // gone since we looked: try again
    viva,      // a live owner, or a lock that may still be being written
    velha,     // its owner is gone
    intocavel, // not a lock file at all (a folder): left alone
};

// What was found, with the file kept open (even a link, through O_PATH) so that its inode
// number cannot pass to a new file while we compare.
struct Exame {
    Situacao situacao;
    dev_t dispositivo = 0;
    ino_t inode = 0;
    int descritor = -1;

    Exame(Situacao s, dev_t d = 0, ino_t i = 0, int fd = -1)
        : situacao(s), dispositivo(d), inode(i), descritor(fd) {}
    ~Exame() {
        if (descritor >= 0) {
            (void)::close(descritor);
        }
    }
    Exame(Exame&& outro) noexcept
        : situacao(outro.situacao), dispositivo(outro.dispositivo), inode(outro.inode),
          descritor(outro.descritor) {
        outro.descritor = -1;
    }
    Exame(const Exame&) = delete;
    Exame& operator=(const Exame&) = delete;
    Exame& operator=(Exame&&) = delete;
};

// Decides a lock that cannot be read by its age alone: a panel that has just created the
// file may not have written it yet.
Situacao pela_carencia(const struct stat& st, const Relogio& relogio) {
    const auto mudado = em_ms(st.st_mtim);
    if (!mudado) {
        return Situacao::velha;
    }
    return idade_alcanca(relogio.agora_em_ms(), *mudado, carencia_da_trava_ms) ? Situacao::velha
                                                                               : Situacao::viva;
}

Situacao pelo_conteudo(std::string_view conteudo, const struct stat& st, const Relogio& relogio) {
    auto valor = ler_json_estrito(conteudo, Bom::pular);
    if (!valor) {
        return pela_carencia(st, relogio); // empty or cut short: perhaps still being written
    }
    const auto dono = dono_do_json(*valor);
    if (!dono || !processo_existe(dono->pid)) {
        return Situacao::velha;
    }
    // A future time stamp is not stale by age.
    if (idade_alcanca(relogio.agora_em_ms(), dono->at, idade_maxima_da_trava_ms)) {
        return Situacao::velha;
    }
    return Situacao::viva;
}

Exame examinar(const fs::path& arquivo, const Relogio& relogio) {
    int fd = ::open(arquivo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool legivel = fd >= 0;
    if (fd < 0 && errno != ENOENT) {
        fd = ::open(arquivo.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); // a link, say
    }
    if (fd < 0) {
        return {Situacao::sumiu};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        (void)::close(fd);
        return {Situacao::sumiu};
    }
    if (S_ISDIR(st.st_mode)) {
        (void)::close(fd);
        return {Situacao::intocavel};
    }
    Exame exame(Situacao::viva, st.st_dev, st.st_ino, fd);
    if (!legivel || !S_ISREG(st.st_mode)) {
        exame.situacao = pela_carencia(st, relogio);
        return exame;
    }
    std::string conteudo;
    char bloco[4096];
    for (;;) {
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            legivel = n == 0;
            break;
        }
        conteudo.append(bloco, static_cast<std::size_t>(n));
        if (conteudo.size() > limite_do_arquivo) {
            legivel = false;
            break;
        }
    }
    exame.situacao = legivel ? pelo_conteudo(conteudo, st, relogio) : pela_carencia(st, relogio);
    return exame;
}

// Creates the lock with its content already in it: the record is written to a hidden
// sibling, which is then linked to the lock's name, so no reader ever sees an empty lock.
// None when a lock exists already.
std::expected<std::optional<TravaPasta>, std::string> criar(const fs::path& arquivo,
                                                            const Relogio& relogio) {
    const std::string texto = texto_do_dono({::getpid(), relogio.agora_em_ms(), "app"});
    const fs::path novo = irmao_oculto(arquivo, "nova");
    const int fd = ::open(novo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(texto_do_erro(errno));
    }
    struct stat st {};
    int erro = 0;
    const ssize_t n = ::write(fd, texto.data(), texto.size());
    if (n >= 0 && static_cast<std::size_t>(n) != texto.size()) {
        erro = EIO;
    } else if (n < 0 || ::fstat(fd, &st) != 0) {
        erro = errno;
    }
    if (erro == 0 && ::link(novo.c_str(), arquivo.c_str()) != 0) {
        erro = errno;
    }
    (void)::unlink(novo.c_str());
    passo_de_arquivo_feito("criar trava");
    if (erro != 0) {
        (void)::close(fd);
        if (erro == EEXIST) {
            return std::optional<TravaPasta>{};
        }
        return std::unexpected(texto_do_erro(erro));
    }
    return std::optional<TravaPasta>{std::in_place, arquivo, fd, st.st_dev, st.st_ino};
}

enum class Tomada { removida, outra_dona };

// Removes the stale lock that was examined, and only that one: it is renamed aside first,
// and when the file moved aside turns out to be another taker's fresh lock it is put back.
Tomada tirar_a_velha(const fs::path& arquivo, const Exame& exame,
                     GanchoTomadaDaTrava antes_de_tirar_a_velha) {
    const fs::path aparte = irmao_oculto(arquivo, "velha");
    if (antes_de_tirar_a_velha != nullptr) {
        antes_de_tirar_a_velha(arquivo);
    }
    if (::rename(arquivo.c_str(), aparte.c_str()) != 0) {
        return Tomada::removida; // gone already, or it cannot go: the next try tells
    }
    struct stat st {};
    if (::lstat(aparte.c_str(), &st) == 0 &&
        (st.st_dev != exame.dispositivo || st.st_ino != exame.inode)) {
        if (::link(aparte.c_str(), arquivo.c_str()) == 0 || errno == EEXIST) {
            (void)::unlink(aparte.c_str());
        }
        return Tomada::outra_dona;
    }
    (void)::unlink(aparte.c_str());
    return Tomada::removida;
}

// The turn is held for a few file steps only; a taker that stalls while holding it must
// not stall us, so we give up after a short while.
bool esperar_a_vez(int pasta) {
    for (int i = 0; i < 200; ++i) {
        if (::flock(pasta, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        ::usleep(1000);
    }
    return false;
}

} // namespace

std::string texto_do_dono(const DonoTrava& dono) {
    nlohmann::ordered_json o;
    o["pid"] = dono.pid;
    o["at"] = dono.at;
    o["by"] = dono.by;
    return escrever_json(o);
}

std::optional<DonoTrava> dono_do_texto(std::string_view texto) {
    auto valor = ler_json_estrito(texto, Bom::pular);
    if (!valor) {
        return std::nullopt;
    }
    return dono_do_json(*valor);
}

fs::path pasta_das_travas() {
    const auto suporte = pasta_application_support();
    const fs::path base = suporte ? *suporte : pasta_temporaria();
    return base / "Vantorell" / "updates";
}

fs::path arquivo_da_trava(std::string_view bundle) {
    return pasta_das_travas() / (std::string(bundle) + ".lock");
}

bool processo_existe(std::int64_t pid) {
    if (pid < 1 || pid > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

TravaPasta::~TravaPasta() {
    soltar();
}

TravaPasta::TravaPasta(TravaPasta&& outra) noexcept
    : caminho_(std::move(outra.caminho_)), descritor_(outra.descritor_),
      dispositivo_(outra.dispositivo_), inode_(outra.inode_) {
    outra.descritor_ = -1;
}

void TravaPasta::soltar() {
    if (descritor_ < 0) {
        return;
    }
    // A lock taken over by someone else (after we were thought gone) is theirs now.
    struct stat st {};
    if (::lstat(caminho_.c_str(), &st) == 0 && st.st_dev == dispositivo_ && st.st_ino == inode_ &&
        ::unlink(caminho_.c_str()) == 0) {
        passo_de_arquivo_feito("apagar trava");
    }
    (void)::close(descritor_);
    descritor_ = -1;
}

std::expected<TravaPasta, std::string>
travar_pasta_da_extensao(std::string_view bundle, const Relogio& relogio,
                         GanchoTomadaDaTrava antes_de_tirar_a_velha) {
    if (!bundle_id_valido(bundle)) {
        return std::unexpected(traduzir(texto_sem_trava)); // its name would leave the folder
    }
    const fs::path arquivo = arquivo_da_trava(bundle);
    std::error_code ec;
    fs::create_directories(arquivo.parent_path(), ec);
    if (ec) {
        return std::unexpected(texto_do_erro(ec.value()));
    }
    // Takers of this program take turns on the folder itself (a short exclusive flock), so
    // that one taker's removal of a stale lock never opens a gap in which another creates
    // its own. The panels do not know this turn; against them the inode check stands alone.
    const int pasta = ::open(arquivo.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pasta < 0) {
        return std::unexpected(texto_do_erro(errno));
    }
    const struct Vez {
        int fd;
        ~Vez() { (void)::close(fd); } // closing ends the turn
    } vez{pasta};
    if (!esperar_a_vez(pasta)) {
        return std::unexpected(traduzir(texto_sem_trava));
    }
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        auto criada = criar(arquivo, relogio);
        if (!criada) {
            return std::unexpected(criada.error());
        }
        if (std::optional<TravaPasta>& nova = *criada; nova) {
            return std::move(*nova);
        }
        const Exame exame = examinar(arquivo, relogio);
        switch (exame.situacao) {
        case Situacao::sumiu:
            continue;
        case Situacao::viva:
            return std::unexpected(traduzir(texto_dono_vivo));
        case Situacao::intocavel:
            return std::unexpected(traduzir(texto_sem_trava));
        case Situacao::velha:
            if (tirar_a_velha(arquivo, exame, antes_de_tirar_a_velha) == Tomada::outra_dona) {
                return std::unexpected(traduzir(texto_dono_vivo));
            }
            continue;
        }
    }
    return std::unexpected(traduzir(texto_sem_trava));
}

std::expected<TravaPasta, std::string> travar_pasta_da_extensao(std::string_view bundle) {
    static const RelogioDoSistema sistema;
    return travar_pasta_da_extensao(bundle, sistema);
}

std::expected<std::optional<TravaPasta>, std::string>
travar_se_tiver_nome(std::string_view bundle) {
    if (!bundle_id_valido(bundle)) {
        return std::optional<TravaPasta>();
    }
    auto trava = travar_pasta_da_extensao(bundle);
    if (!trava) {
        return std::unexpected(std::move(trava.error()));
    }
    return std::optional<TravaPasta>(std::move(*trava));
}

void soltar_trava(TravaPasta& trava) {
    trava.soltar();
}

} // namespace vantorell
