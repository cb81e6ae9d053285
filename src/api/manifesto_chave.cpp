/*
 * Loads an RSA public key from PEM or DER and verifies signatures with it through OpenSSL. ler_pem
 * strips the labels, decodes the Base64 body and leaves every check of the key itself to ler_der,
 * so both entries accept the same keys. A ChavePublicaRsa owns its EVP_PKEY and frees it through
 * Liberar; failures come back as an empty optional or false.
 */
#include "api/manifesto_chave.hpp"

#include "comum/base64.hpp"
#include "comum/espacos.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

namespace vantorell {
namespace {

constexpr std::string_view kInicioPem = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kFimPem = "-----END PUBLIC KEY-----";
constexpr int kMaximoBits = 4096;

// Nothing of a refused key or signature may linger in this thread's OpenSSL error queue,
// where another library on the same thread would read it as its own failure.
struct LimparErros {
    ~LimparErros() { ERR_clear_error(); }
};

// The PEM body: the lines between the two labels, joined (a "\r" before each "\n" allowed).
std::optional<std::string> corpo_do_pem(std::string_view pem) {
    std::vector<std::string_view> linhas;
    while (true) {
        const auto quebra = pem.find('\n');
        std::string_view linha = pem.substr(0, quebra);
        if (!linha.empty() && linha.back() == '\r') {
            linha.remove_suffix(1);
        }
        // The last line has no "\n" after it, so it is stored before the loop ends. ler_pem trims
        // the text first; otherwise a final line break would add an empty line after the end
        // label.
        linhas.push_back(linha);
        if (quebra == std::string_view::npos) {
            break;
        }
        pem.remove_prefix(quebra + 1);
    }
    // Three lines is the least that holds both labels and some body. Text before the first label
    // or after the last one is refused as well.
    if (linhas.size() < 3 || linhas.front() != kInicioPem || linhas.back() != kFimPem) {
        return std::nullopt;
    }
    std::string corpo;
    for (std::size_t i = 1; i + 1 < linhas.size(); ++i) {
        corpo.append(linhas[i]);
    }
    return corpo;
}

} // namespace

void ChavePublicaRsa::Liberar::operator()(EVP_PKEY* chave) const {
    EVP_PKEY_free(chave);
}

std::optional<ChavePublicaRsa> ChavePublicaRsa::ler_pem(std::string_view pem) {
    const std::optional<std::string> corpo = corpo_do_pem(aparar_espacos(pem));
    if (!corpo) {
        return std::nullopt;
    }
    const std::optional<std::vector<unsigned char>> der = base64_decodificar(*corpo);
    if (!der) {
        return std::nullopt;
    }
    return ler_der(*der);
}

std::optional<ChavePublicaRsa> ChavePublicaRsa::ler_der(std::span<const unsigned char> der) {
    // Declared first, so it is destroyed last and clears the error queue on every way out.
    const LimparErros limpar;
    const unsigned char* cursor = der.data();
    EVP_PKEY* lida = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size()));
    if (lida == nullptr) {
        return std::nullopt;
    }
    // Ownership is taken at once, so each refusal below frees the key.
    ChavePublicaRsa chave(lida);
    // d2i_PUBKEY moves the cursor past what it consumed; if it stops short of the end, extra bytes
    // follow the key.
    if (cursor != der.data() + der.size()) {
        return std::nullopt;
    }
    // "RSA" is the rsaEncryption key type only; an RSASSA-PSS key is a type of its own.
    if (EVP_PKEY_is_a(lida, "RSA") != 1 || EVP_PKEY_get_bits(lida) > kMaximoBits) {
        return std::nullopt;
    }
    EVP_PKEY_CTX* contexto = EVP_PKEY_CTX_new_from_pkey(nullptr, lida, nullptr);
    if (contexto == nullptr) {
        return std::nullopt;
    }
    // The size limit was applied earlier, which bounds the cost of this check.
    const int valida = EVP_PKEY_public_check(contexto);
    EVP_PKEY_CTX_free(contexto);
    if (valida != 1) {
        return std::nullopt;
    }
    return chave;
}

bool ChavePublicaRsa::confere(std::span<const unsigned char> assinatura,
                              std::string_view texto) const {
    const LimparErros limpar;
    const int tamanho = EVP_PKEY_get_size(chave_.get());
    // A 2048-bit key, for example, takes a signature of exactly 256 bytes.
    if (tamanho <= 0 || assinatura.size() != static_cast<std::size_t>(tamanho)) {
        return false;
    }
    EVP_MD_CTX* contexto = EVP_MD_CTX_new();
    if (contexto == nullptr) {
        return false;
    }
    // This pointer belongs to the digest context and must not be freed separately.
    EVP_PKEY_CTX* contexto_chave = nullptr;
    // The chain stops at the first step that fails. Comparing with 1 matters because OpenSSL may
    // report errors as negative values, which would count as true.
    const bool ok =
        EVP_DigestVerifyInit_ex(contexto, &contexto_chave, "SHA256", nullptr, nullptr, chave_.get(),
                                nullptr) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(contexto_chave, RSA_PKCS1_PADDING) == 1 &&
        EVP_DigestVerify(contexto, assinatura.data(), assinatura.size(),
                         reinterpret_cast<const unsigned char*>(texto.data()), texto.size()) == 1;
    EVP_MD_CTX_free(contexto);
    return ok;
}

} // namespace vantorell
