/*
 * Reads a package once, feeding each block to both the SHA-256 and an anonymous copy, so the
 * digest describes exactly the bytes in the copy. The source is checked through its open
 * descriptor, then read to its end, and the copy is sealed before it is handed out. ArquivoAberto
 * owns both descriptors, so each early return closes what was opened and no partial copy leaves
 * the function.
 */
#include "efeitos/leitura_do_pacote.hpp"

#include "plataforma/arquivo_anonimo.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vantorell {
namespace {

// The default argument reads errno at the moment of the call, so call this right after the failing
// function, before anything else can change errno.
std::error_code erro_do_sistema(int numero = errno) {
    return {numero, std::system_category()};
}

struct LiberarContexto {
    void operator()(EVP_MD_CTX* contexto) const { EVP_MD_CTX_free(contexto); }
};

// write may take fewer bytes than asked, so the loop goes on from where it stopped: of 65536 bytes
// with 40000 written, the next call offers 25536. EINTR means that nothing was written and the
// same call is repeated.
std::expected<void, std::error_code> escrever_tudo(int descritor, const unsigned char* dados,
                                                   std::size_t tamanho) {
    while (tamanho > 0) {
        const ssize_t escritos = ::write(descritor, dados, tamanho);
        if (escritos < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(erro_do_sistema());
        }
        dados += escritos;
        tamanho -= static_cast<std::size_t>(escritos);
    }
    return {};
}

} // namespace

// -1 marks an owner with nothing to close. The moved-from object is left with it, so the
// descriptor is closed once.
ArquivoAberto::ArquivoAberto(ArquivoAberto&& outro) noexcept
    : descritor_(std::exchange(outro.descritor_, -1)) {}

ArquivoAberto& ArquivoAberto::operator=(ArquivoAberto&& outro) noexcept {
    if (this != &outro) {
        if (descritor_ >= 0) {
            ::close(descritor_);
        }
        descritor_ = std::exchange(outro.descritor_, -1);
    }
    return *this;
}

ArquivoAberto::~ArquivoAberto() {
    if (descritor_ >= 0) {
        ::close(descritor_);
    }
}

std::expected<PacoteLido, std::error_code>
ler_pacote_lacrado(const std::filesystem::path& caminho) {
    // O_NONBLOCK lets the open of a FIFO return at once, so that the regular-file check below can
    // refuse it.
    const ArquivoAberto origem(
        ::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (origem.descritor() < 0) {
        return std::unexpected(erro_do_sistema());
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the name is replaced in between.
    if (::fstat(origem.descritor(), &info) != 0) {
        return std::unexpected(erro_do_sistema());
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(erro_do_sistema(EINVAL));
    }
    // Exactly 2147483648 bytes still pass; one more gives EFBIG.
    if (static_cast<std::uint64_t>(info.st_size) > maximo_do_pacote_de_efeito) {
        return std::unexpected(erro_do_sistema(EFBIG));
    }
    auto anonimo = criar_arquivo_anonimo();
    if (!anonimo) {
        return std::unexpected(anonimo.error());
    }
    // Takes over the new descriptor before any further step can fail, so the returns below close
    // it.
    PacoteLido lido{ArquivoAberto(*anonimo), {}};

    const std::unique_ptr<EVP_MD_CTX, LiberarContexto> contexto(EVP_MD_CTX_new());
    if (!contexto || EVP_DigestInit_ex(contexto.get(), EVP_sha256(), nullptr) != 1) {
        return std::unexpected(erro_do_sistema(ENOMEM));
    }
    std::array<unsigned char, std::size_t{64} * 1024> bloco{};
    std::uint64_t total = 0;
    while (true) {
        const ssize_t lidos = ::read(origem.descritor(), bloco.data(), bloco.size());
        if (lidos < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(erro_do_sistema());
        }
        if (lidos == 0) {
            break;
        }
        // A file that grows while it is read is held to the same cap.
        total += static_cast<std::uint64_t>(lidos);
        if (total > maximo_do_pacote_de_efeito) {
            return std::unexpected(erro_do_sistema(EFBIG));
        }
        if (EVP_DigestUpdate(contexto.get(), bloco.data(), static_cast<std::size_t>(lidos)) != 1) {
            return std::unexpected(erro_do_sistema(EIO));
        }
        if (auto copiado = escrever_tudo(lido.copia.descritor(), bloco.data(),
                                         static_cast<std::size_t>(lidos));
            !copiado) {
            return std::unexpected(copiado.error());
        }
    }
    // Has to follow the last write and precede the return, so a caller only ever receives a sealed
    // copy.
    if (auto lacrado = lacrar_arquivo_anonimo(lido.copia.descritor()); !lacrado) {
        return std::unexpected(lacrado.error());
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> resumo{};
    unsigned int tamanho = 0;
    if (EVP_DigestFinal_ex(contexto.get(), resumo.data(), &tamanho) != 1) {
        return std::unexpected(erro_do_sistema(EIO));
    }
    constexpr char digitos[] = "0123456789abcdef";
    // High half first: the byte 0x3a gives "3", then "a". tamanho is the digest's real length, 32
    // bytes for SHA-256, while the buffer has room for longer digests.
    for (unsigned int i = 0; i < tamanho; ++i) {
        lido.sha256.push_back(digitos[resumo[i] >> 4]);
        lido.sha256.push_back(digitos[resumo[i] & 0x0F]);
    }
    return lido;
}

} // namespace vantorell
