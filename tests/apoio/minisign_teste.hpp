#pragma once
// Minisign key pairs made by the test (Ed25519 through OpenSSL, never stored), and signature
// files in minisign's text form made with them.

#include "plataforma/minisign.hpp"

#include <memory>
#include <openssl/types.h>
#include <string>
#include <string_view>

namespace vantorell::teste {

class ChaveMinisignTeste {
public:
    // A fresh key with a random key id.
    [[nodiscard]] static ChaveMinisignTeste gerar();
    // A fresh key that claims this key id (a forgery of another key's id).
    [[nodiscard]] static ChaveMinisignTeste gerar_com_id(const IdChaveMinisign& id);

    [[nodiscard]] const IdChaveMinisign& id() const { return id_; }
    // The public key file: "untrusted comment: minisign public key ID" and the Base64 line.
    [[nodiscard]] std::string publica_arquivo() const;
    // The Base64 line alone.
    [[nodiscard]] std::string publica_base64() const;

    // The four-line signature file over `conteudo`.
    [[nodiscard]] std::string assinar(
        std::string_view conteudo, FormaAssinatura forma = FormaAssinatura::pre_hash,
        std::string_view comentario_confiavel = "timestamp:1767225600\tfile:vantorell-app") const;

    // The raw Ed25519 signature over the bytes.
    [[nodiscard]] std::string assinar_bytes(std::string_view bytes) const;

private:
    struct Liberar {
        void operator()(EVP_PKEY* chave) const;
    };
    ChaveMinisignTeste(EVP_PKEY* chave, const IdChaveMinisign& id)
        : chave_(chave, Liberar{}), id_(id) {}
    std::shared_ptr<EVP_PKEY> chave_;
    IdChaveMinisign id_{};
};

// Made once per test program.
[[nodiscard]] const ChaveMinisignTeste& chave_do_atualizador();
[[nodiscard]] const ChaveMinisignTeste& outra_chave_minisign();

// The BLAKE2b-512 digest of the bytes.
[[nodiscard]] std::string blake2b512(std::string_view bytes);

// A signature file with these four lines, each line's Base64 built from the given bytes.
[[nodiscard]] std::string arquivo_de_assinatura(std::string_view algoritmo_e_id_e_assinatura,
                                                std::string_view comentario_confiavel,
                                                std::string_view assinatura_global);

} // namespace vantorell::teste
