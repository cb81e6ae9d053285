#pragma once
// The RSA public key that verifies version manifests, and the PKCS#1 v1.5 SHA-256 check.

#include <memory>
#include <openssl/types.h>
#include <optional>
#include <span>
#include <string_view>

namespace vantorell {

class ChavePublicaRsa {
public:
    // PEM text (white space around it trimmed) with the public-key label holding a
    // SubjectPublicKeyInfo of an rsaEncryption key of at most 4096 bits that passes the
    // usual public-key checks (OpenSSL's: an odd exponent above 1, so a public exponent of 3
    // is accepted); none otherwise.
    [[nodiscard]] static std::optional<ChavePublicaRsa> ler_pem(std::string_view pem);
    // The same from the DER bytes of the SubjectPublicKeyInfo, nothing after them.
    [[nodiscard]] static std::optional<ChavePublicaRsa> ler_der(std::span<const unsigned char> der);

    // RSASSA-PKCS1-v1_5 with SHA-256 over `texto` byte for byte. The signature must be exactly
    // as long as the modulus and smaller than it.
    [[nodiscard]] bool confere(std::span<const unsigned char> assinatura,
                               std::string_view texto) const;

private:
    struct Liberar {
        void operator()(EVP_PKEY* chave) const;
    };
    explicit ChavePublicaRsa(EVP_PKEY* chave) : chave_(chave) {}
    std::unique_ptr<EVP_PKEY, Liberar> chave_;
};

} // namespace vantorell
