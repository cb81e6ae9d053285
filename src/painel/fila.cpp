/*
 * Stores slug lists as JSON arrays on disk and changes them under a lock. Plain reads take no lock
 * and turn a missing or damaged file into an empty list. A change goes through
 * modificar_lista_de_slugs, which takes the lock, reads the list, lets the callback edit it in
 * memory and writes it back before letting go. The queue functions are these same steps bound to
 * one path. gravar_lista_de_slugs does not lock by itself, so a change based on what the list held
 * belongs in the callback.
 */
#include "painel/fila.hpp"

#include "comum/arquivos.hpp"
#include "comum/gravacao_atomica.hpp"
#include "comum/json_escrita.hpp"
#include "comum/json_estrito.hpp"
#include "comum/utf8.hpp"
#include "painel/pasta_do_app.hpp"
#include "painel/slug.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vantorell {
namespace {

// Exclusive flock on a lock file, held for the object's life. When the lock file cannot be
// opened (or is no regular file) the change goes ahead unlocked: the atomic write that
// follows never follows a planted entry either, and refusing would leave a finished install
// queued. The name is never followed, so a planted link creates nothing elsewhere.
class TravaExclusiva {
public:
    TravaExclusiva() = default;
    ~TravaExclusiva() {
        if (fd_ >= 0) {
            ::close(fd_); // closing releases the flock
        }
    }
    // The source is left with -1, so just one of the two objects closes the descriptor; a second
    // close could hit an unrelated file that had been given the same number.
    TravaExclusiva(TravaExclusiva&& outra) noexcept : fd_(std::exchange(outra.fd_, -1)) {}
    TravaExclusiva(const TravaExclusiva&) = delete;
    TravaExclusiva& operator=(const TravaExclusiva&) = delete;
    TravaExclusiva& operator=(TravaExclusiva&&) = delete;

    // Fails only when another holder keeps the lock past `espera`.
    [[nodiscard]] static std::expected<TravaExclusiva, std::string>
    tomar(const std::filesystem::path& caminho, std::chrono::milliseconds espera) {
        TravaExclusiva trava;
        std::error_code ec;
        if (caminho.has_parent_path()) {
            // An error here is not looked at: if the folder is still missing, the open below fails
            // and the unlocked path is taken.
            std::filesystem::create_directories(caminho.parent_path(), ec);
        }
        // O_CLOEXEC matters for the lock as well: a flock belongs to the open file, so a program
        // started meanwhile with an inherited descriptor would keep it held after the close here.
        const int fd =
            ::open(caminho.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            return trava;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return trava;
        }
        // From here the object owns the descriptor, so each return below, the failing one
        // included, closes it or hands it to the caller.
        trava.fd_ = fd;
        // A monotonic clock, so that setting the system time neither shortens nor stretches the
        // wait.
        const auto limite = std::chrono::steady_clock::now() + espera;
        for (;;) {
            // The attempt comes before the deadline check, so even a wait of zero tries once. With
            // 3000 ms and pauses of at least 10 ms there are about 300 attempts at most.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                return trava;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return trava; // no flock on this file system: nothing to wait for
            }
            if (std::chrono::steady_clock::now() >= limite) {
                return std::unexpected("a trava " + caminho.filename().string() +
                                       " segue tomada por outro processo");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    int fd_ = -1;
};

} // namespace

std::filesystem::path arquivo_da_fila() {
    return pasta_do_app() / "fila.json";
}

std::vector<std::string> slugs_do_texto(std::string_view texto) {
    if (!utf8_valido(texto)) {
        return {};
    }
    auto valor = ler_json_estrito(texto, Bom::recusar);
    if (!valor || !valor->is_array()) {
        return {};
    }
    std::vector<std::string> slugs;
    for (const auto& elemento : *valor) {
        if (!elemento.is_string()) {
            // A non-string means that the text is not a slug list at all, so slugs already
            // collected are given up too; a string that is merely no valid slug is skipped.
            return {};
        }
        const auto& s = elemento.get_ref<const std::string&>();
        if (slug_valido(s)) {
            slugs.push_back(s);
        }
    }
    return slugs;
}

std::string texto_dos_slugs(const std::vector<std::string>& slugs) {
    return escrever_json(nlohmann::json(slugs));
}

std::vector<std::string> ler_lista_de_slugs(const std::filesystem::path& arquivo) {
    const auto texto = ler_arquivo_limitado(arquivo, kLimiteArquivoDeEstado);
    if (!texto) {
        return {};
    }
    return slugs_do_texto(*texto);
}

std::expected<void, std::string> gravar_lista_de_slugs(const std::filesystem::path& arquivo,
                                                       const std::vector<std::string>& slugs) {
    return gravar_atomico(arquivo, texto_dos_slugs(slugs));
}

std::vector<std::string> ler_fila() {
    return ler_lista_de_slugs(arquivo_da_fila());
}

std::expected<void, std::string>
modificar_lista_de_slugs(const std::filesystem::path& arquivo,
                         const std::function<void(std::vector<std::string>&)>& mudar,
                         std::chrono::milliseconds espera) {
    std::filesystem::path caminho_da_trava = arquivo;
    // This appends to the file name, giving "fila.json.lock"; the "/=" operator would add a path
    // component instead.
    caminho_da_trava += ".lock";
    // The lock must stay a named local: a temporary would be destroyed at the end of this
    // statement, before the list is read.
    const auto trava = TravaExclusiva::tomar(caminho_da_trava, espera);
    if (!trava) {
        return std::unexpected(trava.error());
    }
    // Read only once the lock is held; a list read earlier could miss another writer's change, and
    // writing it back would undo that change.
    std::vector<std::string> slugs = ler_lista_de_slugs(arquivo);
    mudar(slugs);
    // The write is evaluated before the locals are destroyed, so the lock still covers it.
    return gravar_lista_de_slugs(arquivo, slugs);
}

std::expected<void, std::string>
modificar_fila(const std::function<void(std::vector<std::string>&)>& mudar) {
    return modificar_lista_de_slugs(arquivo_da_fila(), mudar);
}

void tirar_da_fila(std::string_view slug) {
    (void)modificar_fila([slug](std::vector<std::string>& slugs) { std::erase(slugs, slug); });
}

} // namespace vantorell
