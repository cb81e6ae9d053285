/*
 * Makes RSA, RSA-PSS and P-256 key pairs through OpenSSL and signs text with them. The `exigir`
 * helpers end the program at the first OpenSSL failure, so the code after a call can rely on its
 * result. A generated key goes straight into a ChaveTeste, whose unique_ptr frees it. The
 * accessors near the end hold their keys in function-local statics, so later callers share the key
 * that the first call made.
 */
#include "apoio/chaves_teste.hpp"

#include "comum/base64.hpp"

#include <cstdio>
#include <cstdlib>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace vantorell::teste {
namespace {

[[noreturn]] void falhar(const char* passo) {
    std::fprintf(stderr, "chaves de teste: %s falhou\n", passo);
    std::abort();
}

// Hands the pointer back so an allocation can be checked inside the expression that uses it.
// Pointers choose this overload; int results choose the next one.
template <class T> T* exigir(T* p, const char* passo) {
    if (p == nullptr) {
        falhar(passo);
    }
    return p;
}

// OpenSSL reports success as 1 and failure as 0 or a negative number, so testing for zero alone
// would let some failures through.
void exigir(int resultado, const char* passo) {
    if (resultado <= 0) {
        falhar(passo);
    }
}

EVP_PKEY* gerar_rsa_de_tipo(const char* tipo, int bits, int primos = 2) {
    EVP_PKEY_CTX* contexto =
        exigir(EVP_PKEY_CTX_new_from_name(nullptr, tipo, nullptr), "criar contexto RSA");
    exigir(EVP_PKEY_keygen_init(contexto), "iniciar geração RSA");
    exigir(EVP_PKEY_CTX_set_rsa_keygen_bits(contexto, bits), "tamanho RSA");
    if (primos != 2) {
        exigir(EVP_PKEY_CTX_set_rsa_keygen_primes(contexto, primos), "primos RSA");
    }
    // EVP_PKEY_generate allocates the key when it is given a null pointer here; the caller then
    // owns the result.
    EVP_PKEY* chave = nullptr;
    exigir(EVP_PKEY_generate(contexto, &chave), "gerar RSA");
    EVP_PKEY_CTX_free(contexto);
    return chave;
}

} // namespace

void ChaveTeste::Liberar::operator()(EVP_PKEY* chave) const {
    EVP_PKEY_free(chave);
}

ChaveTeste ChaveTeste::gerar_rsa(int bits, int primos) {
    return ChaveTeste(gerar_rsa_de_tipo("RSA", bits, primos));
}

ChaveTeste ChaveTeste::gerar_rsa_pss(int bits) {
    return ChaveTeste(gerar_rsa_de_tipo("RSA-PSS", bits));
}

ChaveTeste ChaveTeste::gerar_ec() {
    return ChaveTeste(exigir(EVP_EC_gen("P-256"), "gerar EC"));
}

std::string ChaveTeste::pem_publico() const {
    BIO* saida = exigir(BIO_new(BIO_s_mem()), "criar BIO");
    exigir(PEM_write_bio_PUBKEY(saida, chave_.get()), "escrever PEM");
    char* dados = nullptr;
    // `dados` points into the BIO's own buffer, which has no terminating zero, so the text is
    // copied by length before BIO_free releases it.
    const long tamanho = BIO_get_mem_data(saida, &dados);
    std::string pem(dados, static_cast<std::size_t>(tamanho));
    BIO_free(saida);
    return pem;
}

std::string ChaveTeste::assinar(std::string_view texto, EsquemaAssinatura esquema) const {
    EVP_MD_CTX* contexto = exigir(EVP_MD_CTX_new(), "criar contexto de assinatura");
    EVP_PKEY_CTX* contexto_chave = nullptr;
    const char* resumo = esquema == EsquemaAssinatura::pkcs1_sha1 ? "SHA1" : "SHA256";
    // `contexto_chave` belongs to `contexto` and goes with it, so it is not freed separately.
    exigir(EVP_DigestSignInit_ex(contexto, &contexto_chave, resumo, nullptr, nullptr, chave_.get(),
                                 nullptr),
           "iniciar assinatura");
    // False for both EC and RSA-PSS keys: the first has no RSA padding and the second is already
    // bound to PSS. For those keys `esquema` decides only the digest.
    if (EVP_PKEY_is_a(chave_.get(), "RSA") == 1) {
        exigir(EVP_PKEY_CTX_set_rsa_padding(contexto_chave, esquema == EsquemaAssinatura::pss_sha256
                                                                ? RSA_PKCS1_PSS_PADDING
                                                                : RSA_PKCS1_PADDING),
               "escolher enchimento");
    }
    const auto* dados = reinterpret_cast<const unsigned char*>(texto.data());
    std::size_t tamanho = 0;
    // With a null output this call only gives the largest possible size, which sets the buffer for
    // the real call.
    exigir(EVP_DigestSign(contexto, nullptr, &tamanho, dados, texto.size()), "medir assinatura");
    std::string assinatura(tamanho, '\0');
    exigir(EVP_DigestSign(contexto, reinterpret_cast<unsigned char*>(assinatura.data()), &tamanho,
                          dados, texto.size()),
           "assinar");
    // An ECDSA signature is DER and varies in length, so it can be shorter than the size measured
    // first.
    assinatura.resize(tamanho);
    EVP_MD_CTX_free(contexto);
    return assinatura;
}

std::string ChaveTeste::assinar_base64(std::string_view texto, EsquemaAssinatura esquema) const {
    return base64_codificar(assinar(texto, esquema));
}

const ChaveTeste& chave_do_site() {
    static const ChaveTeste chave = ChaveTeste::gerar_rsa(3072);
    return chave;
}

const ChaveTeste& outra_chave_rsa() {
    static const ChaveTeste chave = ChaveTeste::gerar_rsa(3072);
    return chave;
}

const ChaveTeste& chave_ec() {
    static const ChaveTeste chave = ChaveTeste::gerar_ec();
    return chave;
}

const ChaveTeste& chave_rsa_pss() {
    static const ChaveTeste chave = ChaveTeste::gerar_rsa_pss(2048);
    return chave;
}

const ChaveTeste& chave_rsa_4096() {
    static const ChaveTeste chave = ChaveTeste::gerar_rsa(4096, 3);
    return chave;
}

// 4104 is 4096 + 8, so the modulus is one byte longer than that of a 4096-bit key.
const ChaveTeste& chave_rsa_acima_4096() {
    static const ChaveTeste chave = ChaveTeste::gerar_rsa(4104);
    return chave;
}

// The signature covers the Base64 text, not the JSON, so `manifest` must be filled before it is
// signed.
ManifestoAssinado assinar_manifesto(std::string_view claims_json, const ChaveTeste& chave) {
    ManifestoAssinado m;
    m.manifest = base64_codificar(claims_json);
    m.manifestSignature = chave.assinar_base64(m.manifest);
    return m;
}

} // namespace vantorell::teste
