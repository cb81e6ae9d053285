/*
 * Creates a throwaway certificate authority in memory and issues server certificates signed by it,
 * all returned as PEM text. The constructor makes the authority's key and its self-signed
 * certificate, and emitir then makes a fresh key and certificate for each request. Both follow the
 * same order: basic fields, issuer, extensions and finally the signature. Any OpenSSL failure
 * aborts the process, so callers receive no partial result.
 */
#include "apoio/certificados.hpp"

#include <cstdio>
#include <cstdlib>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vantorell::teste {

namespace {

[[noreturn]] void falhar(const char* o_que) {
    std::fprintf(stderr, "certificados de teste: %s\n", o_que);
    std::abort();
}

// One deleter with an overload per OpenSSL type, so a single Ptr alias releases each object with
// its matching free function.
struct Livrar {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <class T> using Ptr = std::unique_ptr<T, Livrar>;

Ptr<EVP_PKEY> nova_chave() {
    Ptr<EVP_PKEY> chave(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!chave) {
        falhar("key generation");
    }
    return chave;
}

void estender(X509* cert, X509* emissor, int nid, const char* valor) {
    X509V3_CTX ctx;
    // The context names issuer and subject because some values are computed from them: "hash" uses
    // the subject's public key, and "keyid:always" copies the issuer's key identifier.
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    Ptr<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor));
    // X509_add_ext stores a copy, so ext still owns and frees its own object. The -1 appends at
    // the end.
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) {
        falhar("extension");
    }
}

Ptr<X509> novo_certificado(EVP_PKEY* chave, const std::string& nome_comum, long serie) {
    Ptr<X509> cert(X509_new());
    // Version numbers are zero-based, so 2 means X.509 v3, which extensions require. Validity
    // starts one day in the past, tolerating a clock slightly behind, and ends 365 days from now.
    if (!cert || X509_set_version(cert.get(), 2) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serie) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 86400) == nullptr ||
        X509_set_pubkey(cert.get(), chave) != 1) {
        falhar("certificate fields");
    }
    X509_NAME* nome = X509_get_subject_name(cert.get());
    if (X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(nome_comum.c_str()), -1,
                                   -1, 0) != 1) {
        falhar("certificate name");
    }
    return cert;
}

std::string pem_de(X509* cert) {
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) {
        falhar("certificate PEM");
    }
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &dados);
    // The pointer refers to memory owned by the BIO, so the bytes must be copied before bio is
    // destroyed on return.
    return std::string(dados, static_cast<std::size_t>(n));
}

std::string pem_de(EVP_PKEY* chave) {
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), chave, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        falhar("key PEM");
    }
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &dados);
    return std::string(dados, static_cast<std::size_t>(n));
}

} // namespace

struct AutoridadeTeste::Interno {
    Ptr<EVP_PKEY> chave;
    Ptr<X509> certificado;
    std::string pem;
    // Serial 1 belongs to the authority's own certificate, so issued ones start at 2. It is
    // mutable because emitir is const yet must use a new number each time.
    mutable long proxima_serie = 2;
};

AutoridadeTeste::AutoridadeTeste() : interno_(std::make_unique<Interno>()) {
    interno_->chave = nova_chave();
    interno_->certificado = novo_certificado(interno_->chave.get(), "Autoridade de teste", 1);
    X509* c = interno_->certificado.get();
    // Issuer and subject are the same name, which makes this certificate self-issued.
    if (X509_set_issuer_name(c, X509_get_subject_name(c)) != 1) {
        falhar("issuer");
    }
    estender(c, c, NID_basic_constraints, "critical,CA:TRUE");
    estender(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Needs the public key already set. Issued certificates refer to this identifier, so without
    // it their "keyid:always" extension would fail.
    estender(c, c, NID_subject_key_identifier, "hash");
    // Signed last because the signature covers the fields and extensions above. X509_sign returns
    // the signature's size, so 0 means failure.
    if (X509_sign(c, interno_->chave.get(), EVP_sha256()) == 0) {
        falhar("CA signature");
    }
    interno_->pem = pem_de(c);
}

// Defined here, where Interno is a complete type, as unique_ptr needs in order to delete it.
AutoridadeTeste::~AutoridadeTeste() = default;

const std::string& AutoridadeTeste::certificado_pem() const {
    return interno_->pem;
}

CertificadoEmitido AutoridadeTeste::emitir(const std::vector<std::string>& nomes) const {
    // Guards the call to front() below, which is undefined on an empty vector.
    if (nomes.empty()) {
        falhar("a server certificate needs a name");
    }
    Ptr<EVP_PKEY> chave = nova_chave();
    Ptr<X509> cert = novo_certificado(chave.get(), nomes.front(), interno_->proxima_serie++);
    X509* emissor = interno_->certificado.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(emissor)) != 1) {
        falhar("issuer");
    }
    std::string alternativos;
    // Names are joined with commas, so a.test and b.test give "DNS:a.test,DNS:b.test". The first
    // name is included even though it is also the common name.
    for (const auto& n : nomes) {
        alternativos += (alternativos.empty() ? "DNS:" : ",DNS:") + n;
    }
    estender(cert.get(), emissor, NID_basic_constraints, "critical,CA:FALSE");
    estender(cert.get(), emissor, NID_key_usage, "critical,digitalSignature");
    estender(cert.get(), emissor, NID_ext_key_usage, "serverAuth");
    estender(cert.get(), emissor, NID_subject_alt_name, alternativos.c_str());
    estender(cert.get(), emissor, NID_authority_key_identifier, "keyid:always");
    // Signed with the authority's key, not the new one, so the result verifies against
    // certificado_pem().
    if (X509_sign(cert.get(), interno_->chave.get(), EVP_sha256()) == 0) {
        falhar("server signature");
    }
    return CertificadoEmitido{pem_de(cert.get()), pem_de(chave.get())};
}

} // namespace vantorell::teste
