#include "comum/pasta_aberta.hpp"

#include "comum/passo_de_arquivo.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vantorell {
namespace {

std::error_code erro_do_sistema(int numero = errno) {
    return {numero, std::system_category()};
}

// One entry of the folder: never empty, ".", ".." or holding "/".
bool nome_simples(std::string_view nome) {
    return !nome.empty() && nome != "." && nome != ".." &&
           nome.find('/') == std::string_view::npos && nome.find('\0') == std::string_view::npos;
}

std::expected<void, std::error_code> escrever_tudo(int descritor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t escritos = ::write(descritor, bytes.data(), bytes.size());
        if (escritos < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(erro_do_sistema());
        }
        bytes.remove_prefix(static_cast<std::size_t>(escritos));
    }
    return {};
}

// Opened for writing only when nothing stands at the name (O_EXCL), so the file is ours.
std::expected<void, std::error_code> criar_arquivo(const PastaAberta& pasta,
                                                   const std::string& nome, std::string_view bytes,
                                                   mode_t permissoes) {
    const int descritor = ::openat(pasta.descritor(), nome.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descritor < 0) {
        return std::unexpected(erro_do_sistema());
    }
    auto resultado = escrever_tudo(descritor, bytes);
    if (resultado && ::fchmod(descritor, permissoes) != 0) {
        resultado = std::unexpected(erro_do_sistema());
    }
    if (::close(descritor) != 0 && resultado) {
        resultado = std::unexpected(erro_do_sistema());
    }
    if (!resultado) {
        (void)::unlinkat(pasta.descritor(), nome.c_str(), 0);
    } else {
        passo_de_arquivo_feito("gravar");
    }
    return resultado;
}

// A regular file already opened, read whole up to one byte past the cap.
std::expected<std::string, std::error_code> ler_arquivo_aberto(int descritor, std::size_t limite) {
    struct stat info {};
    if (::fstat(descritor, &info) != 0) {
        return std::unexpected(erro_do_sistema());
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    std::string conteudo;
    std::array<char, 16384> bloco{};
    for (;;) {
        const std::size_t falta = limite - conteudo.size() + 1;
        const ssize_t lidos = ::read(descritor, bloco.data(), std::min(falta, bloco.size()));
        if (lidos < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(erro_do_sistema());
        }
        if (lidos == 0) {
            return conteudo;
        }
        conteudo.append(bloco.data(), static_cast<std::size_t>(lidos));
        if (conteudo.size() > limite) {
            return std::unexpected(erro_do_sistema(EFBIG));
        }
    }
}

std::expected<void, std::error_code> esvaziar_pasta(const PastaAberta& pasta);

std::expected<void, std::error_code> remover_entrada(const PastaAberta& pasta,
                                                     const std::string& nome) {
    struct stat info {};
    if (::fstatat(pasta.descritor(), nome.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return std::unexpected(erro_do_sistema());
    }
    if (S_ISDIR(info.st_mode)) {
        auto dentro = abrir_subpasta(pasta, nome);
        if (!dentro) {
            return std::unexpected(dentro.error());
        }
        if (auto vazia = esvaziar_pasta(*dentro); !vazia) {
            return vazia;
        }
        if (::unlinkat(pasta.descritor(), nome.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            return std::unexpected(erro_do_sistema());
        }
        passo_de_arquivo_feito("apagar pasta");
        return {};
    }
    if (::unlinkat(pasta.descritor(), nome.c_str(), 0) != 0 && errno != ENOENT) {
        return std::unexpected(erro_do_sistema());
    }
    passo_de_arquivo_feito("apagar");
    return {};
}

} // namespace

std::expected<std::vector<std::string>, std::error_code> nomes_da_pasta(const PastaAberta& pasta) {
    // The listing gets a descriptor of its own: closedir closes it.
    const int copia = ::fcntl(pasta.descritor(), F_DUPFD_CLOEXEC, 0);
    if (copia < 0) {
        return std::unexpected(erro_do_sistema());
    }
    DIR* listagem = ::fdopendir(copia);
    if (listagem == nullptr) {
        const std::error_code erro = erro_do_sistema();
        ::close(copia);
        return std::unexpected(erro);
    }
    ::rewinddir(listagem);
    std::vector<std::string> nomes;
    errno = 0;
    while (const dirent* entrada = ::readdir(listagem)) {
        const std::string_view nome = entrada->d_name;
        if (nome != "." && nome != "..") {
            nomes.emplace_back(nome);
        }
        errno = 0;
    }
    const int erro_da_leitura = errno;
    ::closedir(listagem);
    if (erro_da_leitura != 0) {
        return std::unexpected(erro_do_sistema(erro_da_leitura));
    }
    return nomes;
}

namespace {

std::expected<void, std::error_code> esvaziar_pasta(const PastaAberta& pasta) {
    auto lidos = nomes_da_pasta(pasta);
    if (!lidos) {
        return std::unexpected(lidos.error());
    }
    const std::vector<std::string>& nomes = *lidos;
    for (const std::string& nome : nomes) {
        if (auto removido = remover_entrada(pasta, nome); !removido) {
            return removido;
        }
    }
    return {};
}

} // namespace

std::expected<void, std::error_code>
remover_pasta_aberta(const PastaAberta& pasta, std::string_view nome, const PastaAberta& aberta) {
    if (!nome_simples(nome)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    if (auto vazia = esvaziar_pasta(aberta); !vazia) {
        return vazia;
    }
    const std::string entrada(nome);
    if (::unlinkat(pasta.descritor(), entrada.c_str(), AT_REMOVEDIR) != 0) {
        return std::unexpected(erro_do_sistema());
    }
    passo_de_arquivo_feito("apagar pasta");
    return {};
}

PastaAberta::PastaAberta(PastaAberta&& outra) noexcept
    : descritor_(std::exchange(outra.descritor_, -1)) {}

PastaAberta& PastaAberta::operator=(PastaAberta&& outra) noexcept {
    if (this != &outra) {
        if (descritor_ >= 0) {
            ::close(descritor_);
        }
        descritor_ = std::exchange(outra.descritor_, -1);
    }
    return *this;
}

PastaAberta::~PastaAberta() {
    if (descritor_ >= 0) {
        ::close(descritor_);
    }
}

std::expected<PastaAberta, std::error_code> PastaAberta::duplicar() const {
    const int copia = ::fcntl(descritor_, F_DUPFD_CLOEXEC, 0);
    if (copia < 0) {
        return std::unexpected(erro_do_sistema());
    }
    return PastaAberta(copia);
}

std::expected<PastaAberta, std::error_code> abrir_pasta(const std::filesystem::path& caminho) {
    const int descritor = ::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descritor < 0) {
        return std::unexpected(erro_do_sistema());
    }
    return PastaAberta(descritor);
}

std::expected<PastaAberta, std::error_code> abrir_subpasta(const PastaAberta& pasta,
                                                           std::string_view nome) {
    if (!nome_simples(nome)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    const std::string texto(nome);
    const int descritor =
        ::openat(pasta.descritor(), texto.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descritor < 0) {
        // Some systems answer a link opened as a folder with ENOTDIR: tell the two apart.
        const int numero = errno;
        struct stat info {};
        if (numero == ENOTDIR &&
            ::fstatat(pasta.descritor(), texto.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
            return std::unexpected(erro_do_sistema(ELOOP));
        }
        return std::unexpected(erro_do_sistema(numero));
    }
    return PastaAberta(descritor);
}

std::expected<PastaAberta, std::error_code>
abrir_subpastas(const PastaAberta& pasta, std::span<const std::string_view> nomes) {
    auto atual = pasta.duplicar();
    for (const std::string_view nome : nomes) {
        if (!atual) {
            break;
        }
        atual = abrir_subpasta(*atual, nome);
    }
    return atual;
}

std::expected<PastaAberta, std::error_code>
criar_e_abrir_subpasta(const PastaAberta& pasta, std::string_view nome, mode_t modo) {
    if (!nome_simples(nome)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    const std::string texto(nome);
    if (::mkdirat(pasta.descritor(), texto.c_str(), modo) != 0) {
        if (errno != EEXIST) {
            return std::unexpected(erro_do_sistema());
        }
    } else {
        passo_de_arquivo_feito("criar pasta");
    }
    return abrir_subpasta(pasta, nome);
}

std::expected<PastaAberta, std::error_code>
criar_subpasta_nova(const PastaAberta& pasta, std::string_view nome, mode_t modo) {
    if (!nome_simples(nome)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    if (::mkdirat(pasta.descritor(), std::string(nome).c_str(), modo) != 0) {
        return std::unexpected(erro_do_sistema());
    }
    passo_de_arquivo_feito("criar pasta");
    return abrir_subpasta(pasta, nome);
}

std::expected<TipoEntrada, std::error_code> tipo_da_entrada(const PastaAberta& pasta,
                                                            std::string_view nome) {
    if (!nome_simples(nome)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    const std::string texto(nome);
    struct stat info {};
    if (::fstatat(pasta.descritor(), texto.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return TipoEntrada::ausente;
        }
        return std::unexpected(erro_do_sistema());
    }
    if (S_ISLNK(info.st_mode)) {
        return TipoEntrada::link;
    }
    return S_ISDIR(info.st_mode) ? TipoEntrada::pasta : TipoEntrada::outro;
}

std::expected<void, std::error_code> remover_se_existir(const PastaAberta& pasta,
                                                        std::string_view nome) {
    if (!nome_simples(nome)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    return remover_entrada(pasta, std::string(nome));
}

void remover_pasta_se_vazia(const PastaAberta& pasta, std::string_view nome) {
    if (nome_simples(nome)) {
        (void)::unlinkat(pasta.descritor(), std::string(nome).c_str(), AT_REMOVEDIR);
    }
}

std::expected<void, std::error_code> renomear(const PastaAberta& pasta, std::string_view de,
                                              std::string_view para) {
    if (!nome_simples(de) || !nome_simples(para)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    if (::renameat(pasta.descritor(), std::string(de).c_str(), pasta.descritor(),
                   std::string(para).c_str()) != 0) {
        return std::unexpected(erro_do_sistema());
    }
    passo_de_arquivo_feito("renomear");
    return {};
}

std::expected<void, std::error_code> renomear_sem_substituir(const PastaAberta& pasta_de,
                                                             std::string_view de,
                                                             const PastaAberta& pasta_para,
                                                             std::string_view para) {
    if (!nome_simples(de) || !nome_simples(para)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    const std::string origem(de);
    const std::string alvo(para);
    if (::renameat2(pasta_de.descritor(), origem.c_str(), pasta_para.descritor(), alvo.c_str(),
                    RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            return std::unexpected(erro_do_sistema());
        }
        // A file system without the flag: look, then rename.
        struct stat info {};
        if (::fstatat(pasta_para.descritor(), alvo.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            return std::unexpected(erro_do_sistema(EEXIST));
        }
        if (::renameat(pasta_de.descritor(), origem.c_str(), pasta_para.descritor(),
                       alvo.c_str()) != 0) {
            return std::unexpected(erro_do_sistema());
        }
    }
    passo_de_arquivo_feito("renomear");
    return {};
}

std::expected<std::string, std::error_code>
ler_arquivo_da_pasta(const PastaAberta& pasta, std::string_view nome, std::size_t limite) {
    if (!nome_simples(nome)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    const int descritor = ::openat(pasta.descritor(), std::string(nome).c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descritor < 0) {
        return std::unexpected(erro_do_sistema());
    }
    auto lido = ler_arquivo_aberto(descritor, limite);
    ::close(descritor);
    return lido;
}

std::expected<void, std::error_code> trocar_entradas(const PastaAberta& pasta, std::string_view a,
                                                     std::string_view b) {
    if (!nome_simples(a) || !nome_simples(b)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    if (::renameat2(pasta.descritor(), std::string(a).c_str(), pasta.descritor(),
                    std::string(b).c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(erro_do_sistema());
    }
    passo_de_arquivo_feito("trocar");
    return {};
}

std::expected<void, std::error_code> gravar_arquivo_novo(const PastaAberta& pasta,
                                                         std::string_view nome,
                                                         std::string_view bytes,
                                                         mode_t permissoes) {
    if (!nome_simples(nome)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    const std::string texto(nome);
    auto criado = criar_arquivo(pasta, texto, bytes, permissoes);
    if (!criado && criado.error().value() == EEXIST) {
        // A later entry for the same target: the earlier file goes, the new one is ours.
        if (::unlinkat(pasta.descritor(), texto.c_str(), 0) != 0) {
            return std::unexpected(erro_do_sistema());
        }
        criado = criar_arquivo(pasta, texto, bytes, permissoes);
    }
    return criado;
}

} // namespace vantorell
