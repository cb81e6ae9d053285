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
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantorell {
namespace {

// Exclusive flock on a lock file, held for the object's life. When the lock file cannot be
// opened the change goes ahead unlocked: the write that follows would fail as well, and
// refusing would leave a finished install queued.
class TravaExclusiva {
public:
    explicit TravaExclusiva(const std::filesystem::path& caminho) {
        std::error_code ec;
        if (caminho.has_parent_path()) {
            std::filesystem::create_directories(caminho.parent_path(), ec);
        }
        fd_ = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                break;
            }
        }
    }
    ~TravaExclusiva() {
        if (fd_ >= 0) {
            ::close(fd_); // closing releases the flock
        }
    }
    TravaExclusiva(const TravaExclusiva&) = delete;
    TravaExclusiva& operator=(const TravaExclusiva&) = delete;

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
                         const std::function<void(std::vector<std::string>&)>& mudar) {
    std::filesystem::path caminho_da_trava = arquivo;
    caminho_da_trava += ".lock";
    const TravaExclusiva trava(caminho_da_trava);
    std::vector<std::string> slugs = ler_lista_de_slugs(arquivo);
    mudar(slugs);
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
