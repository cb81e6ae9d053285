#pragma once
// A certificate authority made at test time, and server certificates it signs. Nothing is
// committed: every run makes fresh keys (EC P-256) in memory.

#include <memory>
#include <string>
#include <vector>

namespace vantorell::teste {

struct CertificadoEmitido {
    std::string certificado_pem;
    std::string chave_pem; // PKCS#8, unencrypted
};

class AutoridadeTeste {
public:
    // A fresh CA key and its self-signed certificate; aborts the test run on failure.
    AutoridadeTeste();
    ~AutoridadeTeste();
    AutoridadeTeste(const AutoridadeTeste&) = delete;
    AutoridadeTeste& operator=(const AutoridadeTeste&) = delete;

    [[nodiscard]] const std::string& certificado_pem() const;
    // A server certificate (serverAuth) for these DNS names, valid from a day ago for a year.
    [[nodiscard]] CertificadoEmitido emitir(const std::vector<std::string>& nomes) const;

private:
    struct Interno;
    std::unique_ptr<Interno> interno_;
};

} // namespace vantorell::teste
