#pragma once
// Key pairs made by the tests themselves (never stored), and signatures made with them.

#include <memory>
#include <openssl/types.h>
#include <string>
#include <string_view>

namespace vantorell::teste {

enum class EsquemaAssinatura {
    pkcs1_sha256,
    pkcs1_sha1,
    pss_sha256,
};

class ChaveTeste {
public:
    // `primos` above 2 makes a multi-prime key: the public half is an ordinary RSA key, and
    // generating it is much faster at large sizes.
    [[nodiscard]] static ChaveTeste gerar_rsa(int bits, int primos = 2);
    // A key whose algorithm is RSASSA-PSS rather than rsaEncryption.
    [[nodiscard]] static ChaveTeste gerar_rsa_pss(int bits);
    // An elliptic-curve key (P-256).
    [[nodiscard]] static ChaveTeste gerar_ec();

    // The public half as PEM SubjectPublicKeyInfo, ending with a line break.
    [[nodiscard]] std::string pem_publico() const;
    // The raw signature bytes over `texto`.
    [[nodiscard]] std::string
    assinar(std::string_view texto,
            EsquemaAssinatura esquema = EsquemaAssinatura::pkcs1_sha256) const;
    [[nodiscard]] std::string
    assinar_base64(std::string_view texto,
                   EsquemaAssinatura esquema = EsquemaAssinatura::pkcs1_sha256) const;

private:
    struct Liberar {
        void operator()(EVP_PKEY* chave) const;
    };
    explicit ChaveTeste(EVP_PKEY* chave) : chave_(chave) {}
    std::unique_ptr<EVP_PKEY, Liberar> chave_;
};

// Made once per test program, on first use (generation is the slow part).
[[nodiscard]] const ChaveTeste& chave_do_site();        // RSA-3072: signs the site's manifests
[[nodiscard]] const ChaveTeste& outra_chave_rsa();      // RSA-3072, unrelated to the site's
[[nodiscard]] const ChaveTeste& chave_ec();             // P-256
[[nodiscard]] const ChaveTeste& chave_rsa_pss();        // RSASSA-PSS, 2048 bits
[[nodiscard]] const ChaveTeste& chave_rsa_4096();       // RSA, exactly 4096 bits
[[nodiscard]] const ChaveTeste& chave_rsa_acima_4096(); // RSA, 4104 bits

// The two texts of a signed version answer: Base64 of the claims JSON and Base64 of the
// signature over that Base64 text.
struct ManifestoAssinado {
    std::string manifest;
    std::string manifestSignature;
};
[[nodiscard]] ManifestoAssinado assinar_manifesto(std::string_view claims_json,
                                                  const ChaveTeste& chave = chave_do_site());

} // namespace vantorell::teste
