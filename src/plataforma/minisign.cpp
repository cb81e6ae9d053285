/*
 * Turns minisign key and signature texts into fixed-size structs, then verifies an open file
 * against them through OpenSSL. Both parsers trim the text, unwrap an optional outer Base64 layer,
 * split it into lines, decode the Base64 ones and cut the bytes up by offset. The check takes the
 * parsed key and signature, compares their ids, verifies either a digest or the mapped file
 * depending on the signature's form, and last verifies the signature over the trusted comment.
 * Failures travel back as message strings in std::expected, and the first one ends the work.
 */
#include "plataforma/minisign.hpp"

#include "comum/base64.hpp"
#include "comum/espacos.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vantorell {
namespace {

constexpr std::string_view kComentario = "untrusted comment: ";
constexpr std::string_view kComentarioConfiavel = "trusted comment: ";
// Well above what minisign writes; a longer text is not one of its files.
constexpr std::size_t kMaximoTexto = std::size_t{16} * 1024;

// Nothing of a refused key or signature may linger in this thread's OpenSSL error queue.
struct LimparErros {
    ~LimparErros() { ERR_clear_error(); }
};

struct LiberarChave {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct LiberarContexto {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

std::string texto_do_erro(int numero) {
    return std::system_category().message(numero) + " (os error " + std::to_string(numero) + ")";
}

// Lines split at "\n", one "\r" before it dropped.
std::vector<std::string_view> linhas_de(std::string_view texto) {
    // The result has at least one entry, and a final line break leaves an empty one at the end:
    // "a\r\nb\n" gives "a", "b" and "". The entries are views into the caller's characters, so
    // that storage must outlive them.
    std::vector<std::string_view> linhas;
    for (;;) {
        const auto quebra = texto.find('\n');
        std::string_view linha = texto.substr(0, quebra);
        if (!linha.empty() && linha.back() == '\r') {
            linha.remove_suffix(1);
        }
        linhas.push_back(linha);
        if (quebra == std::string_view::npos) {
            return linhas;
        }
        texto.remove_prefix(quebra + 1);
    }
}

std::optional<std::vector<unsigned char>> base64_de(std::string_view linha) {
    return base64_decodificar(linha);
}

// When the text is the Base64 of a file that starts with an untrusted comment, that file.
std::optional<std::string> arquivo_em_base64(std::string_view texto) {
    // The wrapped form is accepted only as a single line, so a line break rules it out before any
    // decoding.
    if (texto.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    auto bytes = base64_de(texto);
    if (!bytes) {
        return std::nullopt;
    }
    std::string arquivo(bytes->begin(), bytes->end());
    // A bare key line is valid Base64 too, but its bytes begin with the algorithm letters; this
    // prefix is what tells a wrapped file from it.
    if (!arquivo.starts_with(kComentario)) {
        return std::nullopt;
    }
    return arquivo;
}

// Copies exactly N bytes with no bounds check of its own: origem must hold at least desde + N.
// Callers compare the decoded size with the exact expected one first.
template <std::size_t N>
void copiar(std::array<unsigned char, N>& destino, const std::vector<unsigned char>& origem,
            std::size_t desde) {
    std::copy_n(origem.begin() + static_cast<std::ptrdiff_t>(desde), N, destino.begin());
}

std::expected<ChaveMinisign, std::string> chave_da_linha(std::string_view linha) {
    const auto bytes = base64_de(linha);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key, hence the
    // offsets 0, 2 and 10 below.
    if (!bytes || bytes->size() != 42) {
        return std::unexpected("the updater public key is not a minisign public key");
    }
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::unexpected("the updater public key has an unsupported algorithm");
    }
    ChaveMinisign chave;
    copiar(chave.id, *bytes, 2);
    copiar(chave.publica, *bytes, 10);
    return chave;
}

// Every line after `usadas` must be empty.
bool so_linhas_vazias(const std::vector<std::string_view>& linhas, std::size_t usadas) {
    // usadas must not exceed the number of lines, or the start iterator would pass the end; both
    // parsers test the size earlier in the same condition.
    return std::all_of(linhas.begin() + static_cast<std::ptrdiff_t>(usadas), linhas.end(),
                       [](std::string_view l) { return l.empty(); });
}

// Verifies one 64-byte signature over one message, be it a file digest, a mapped file or the
// signed trusted comment. mensagem may be null only when tamanho is 0.
std::expected<void, std::string> verificar_ed25519(const ChaveMinisign& chave,
                                                   const unsigned char* assinatura,
                                                   const unsigned char* mensagem,
                                                   std::size_t tamanho) {
    const std::unique_ptr<EVP_PKEY, LiberarChave> publica(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, chave.publica.data(), chave.publica.size()));
    const std::unique_ptr<EVP_MD_CTX, LiberarContexto> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects a null type here.
    if (!publica || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, publica.get()) != 1) {
        return std::unexpected("the signature check could not be set up");
    }
    // Ed25519 reads the message in one piece; an empty one still needs a valid pointer.
    static const unsigned char vazio = 0;
    // Only 1 means a match. Zero and negative results both count as refusal, so an internal error
    // cannot pass for success.
    if (EVP_DigestVerify(ctx.get(), assinatura, 64, tamanho == 0 ? &vazio : mensagem, tamanho) !=
        1) {
        return std::unexpected("the signature does not match the file");
    }
    return {};
}

std::expected<std::array<unsigned char, 64>, std::string> blake2b_do_arquivo(int fd) {
    const std::unique_ptr<EVP_MD_CTX, LiberarContexto> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
        return std::unexpected("the file digest could not be set up");
    }
    std::vector<unsigned char> bloco(1 << 16);
    off_t posicao = 0;
    for (;;) {
        // Reading at an explicit position neither depends on the descriptor's offset nor moves it.
        // The position advances by the bytes actually read, so a short read just leads to another
        // round.
        const ssize_t n = ::pread(fd, bloco.data(), bloco.size(), posicao);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected("read the downloaded file: " + texto_do_erro(errno));
        }
        if (n == 0) {
            break;
        }
        if (EVP_DigestUpdate(ctx.get(), bloco.data(), static_cast<std::size_t>(n)) != 1) {
            return std::unexpected("the file digest failed");
        }
        posicao += n;
    }
    std::array<unsigned char, 64> resumo{};
    unsigned int tamanho = 0;
    if (EVP_DigestFinal_ex(ctx.get(), resumo.data(), &tamanho) != 1 || tamanho != 64) {
        return std::unexpected("the file digest failed");
    }
    return resumo;
}

std::expected<void, std::string> verificar_legado(int fd, const ChaveMinisign& chave,
                                                  const AssinaturaMinisign& assinatura) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return std::unexpected("read the downloaded file: " + texto_do_erro(errno));
    }
    const auto tamanho = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file is verified as an empty message without a
    // mapping.
    if (tamanho == 0) {
        return verificar_ed25519(chave, assinatura.assinatura.data(), nullptr, 0);
    }
    // Mapped rather than read: the legacy form signs the whole file as one message.
    void* mapa = ::mmap(nullptr, tamanho, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapa == MAP_FAILED) {
        return std::unexpected("read the downloaded file: " + texto_do_erro(errno));
    }
    auto r = verificar_ed25519(chave, assinatura.assinatura.data(),
                               static_cast<const unsigned char*>(mapa), tamanho);
    ::munmap(mapa, tamanho);
    // The outcome is held in r so that the mapping is released on success and refusal alike.
    return r;
}

} // namespace

std::string id_em_texto(const IdChaveMinisign& id) {
    static constexpr char kHexa[] = "0123456789ABCDEF";
    std::string texto;
    // Runs from the last byte to the first, high half of each byte first: bytes 01 02 03 04 05 06
    // 07 08 become "0807060504030201".
    for (std::size_t i = id.size(); i-- > 0;) {
        texto.push_back(kHexa[id[i] >> 4]);
        texto.push_back(kHexa[id[i] & 0x0f]);
    }
    return texto;
}

std::expected<ChaveMinisign, std::string> ler_chave_minisign(std::string_view texto) {
    texto = aparar_espacos(texto);
    if (texto.empty()) {
        return std::unexpected("no updater public key is configured");
    }
    if (texto.size() > kMaximoTexto) {
        return std::unexpected("the updater public key is not a minisign public key");
    }
    // Lives at function scope because texto may be pointed into it below, and the line views then
    // refer to the same storage.
    std::string arquivo;
    if (!texto.starts_with(kComentario)) {
        if (auto decodificado = arquivo_em_base64(texto)) {
            arquivo = std::move(*decodificado);
            texto = aparar_espacos(arquivo);
        } else {
            // Text that is neither a key file nor a wrapped one is tried as the bare key line,
            // which reports the error if it is not that either.
            return chave_da_linha(texto);
        }
    }
    const auto linhas = linhas_de(texto);
    if (linhas.size() < 2 || !linhas[0].starts_with(kComentario) || !so_linhas_vazias(linhas, 2)) {
        return std::unexpected("the updater public key is not a minisign public key");
    }
    return chave_da_linha(linhas[1]);
}

std::expected<AssinaturaMinisign, std::string> ler_assinatura_minisign(std::string_view texto) {
    constexpr std::string_view kInvalida = "the update's signature is not a minisign signature";
    texto = aparar_espacos(texto);
    if (texto.empty()) {
        return std::unexpected("the update has no signature");
    }
    // Base64 grows text by a third, so the doubled limit leaves room for a wrapped file: 16384
    // bytes encode to 21848 characters, under the 32768 allowed.
    if (texto.size() > kMaximoTexto * 2) {
        return std::unexpected(std::string(kInvalida));
    }
    std::string arquivo;
    if (!texto.starts_with(kComentario)) {
        auto decodificado = arquivo_em_base64(texto);
        if (!decodificado) {
            return std::unexpected(std::string(kInvalida));
        }
        arquivo = std::move(*decodificado);
        texto = aparar_espacos(arquivo);
    }
    const auto linhas = linhas_de(texto);
    if (linhas.size() < 4 || !linhas[0].starts_with(kComentario) ||
        !linhas[2].starts_with(kComentarioConfiavel) || !so_linhas_vazias(linhas, 4)) {
        return std::unexpected(std::string(kInvalida));
    }
    const auto principal = base64_de(linhas[1]);
    const auto global = base64_de(linhas[3]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the second blob
    // is a bare 64-byte signature.
    if (!principal || principal->size() != 74 || !global || global->size() != 64) {
        return std::unexpected(std::string(kInvalida));
    }
    AssinaturaMinisign a;
    if ((*principal)[0] == 'E' && (*principal)[1] == 'D') {
        a.forma = FormaAssinatura::pre_hash;
    } else if ((*principal)[0] == 'E' && (*principal)[1] == 'd') {
        a.forma = FormaAssinatura::legado;
    } else {
        return std::unexpected("the update's signature has an unsupported algorithm");
    }
    copiar(a.id, *principal, 2);
    copiar(a.assinatura, *principal, 10);
    // Copied into a string of its own, since the view may point into the local arquivo. The text
    // must stay exactly as signed, or the last check fails.
    a.comentario_confiavel = std::string(linhas[2].substr(kComentarioConfiavel.size()));
    copiar(a.assinatura_global, *global, 0);
    return a;
}

std::expected<void, std::string> conferir_arquivo_minisign(int fd, const ChaveMinisign& chave,
                                                           const AssinaturaMinisign& assinatura) {
    // Declared before everything else here, so it is destroyed last and empties the queue on every
    // return path.
    const LimparErros limpar;
    // A different key is reported before the file is read, with both ids in the message instead of
    // a plain mismatch.
    if (assinatura.id != chave.id) {
        return std::unexpected("the update was signed by another key (key id " +
                               id_em_texto(assinatura.id) + ", expected " + id_em_texto(chave.id) +
                               ")");
    }
    if (assinatura.forma == FormaAssinatura::pre_hash) {
        auto resumo = blake2b_do_arquivo(fd);
        if (!resumo) {
            return std::unexpected(std::move(resumo.error()));
        }
        if (auto r = verificar_ed25519(chave, assinatura.assinatura.data(), resumo->data(),
                                       resumo->size());
            !r) {
            return r;
        }
    } else if (auto r = verificar_legado(fd, chave, assinatura); !r) {
        return r;
    }
    // The trusted comment is signed together with the file's signature.
    std::string global(assinatura.assinatura.begin(), assinatura.assinatura.end());
    // Order matters: the 64 raw signature bytes come first, then the comment without its prefix. A
    // 20-byte comment thus gives an 84-byte message.
    global += assinatura.comentario_confiavel;
    if (!verificar_ed25519(chave, assinatura.assinatura_global.data(),
                           reinterpret_cast<const unsigned char*>(global.data()), global.size())) {
        return std::unexpected("the signature of the trusted comment does not match");
    }
    return {};
}

} // namespace vantorell
