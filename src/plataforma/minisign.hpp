#pragma once
// Minisign public keys and signatures, read from their text forms, and the check of a file
// against them (Ed25519 over the BLAKE2b-512 digest of the file, or over the file itself in
// the legacy form, plus the signature over the trusted comment).

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantorell {

using IdChaveMinisign = std::array<unsigned char, 8>;

struct ChaveMinisign {
    IdChaveMinisign id{};
    std::array<unsigned char, 32> publica{};
};

enum class FormaAssinatura {
    pre_hash, // "ED": the signed message is the file's BLAKE2b-512 digest
    legado,   // "Ed": the signed message is the file itself
};

struct AssinaturaMinisign {
    FormaAssinatura forma = FormaAssinatura::pre_hash;
    IdChaveMinisign id{};
    std::array<unsigned char, 64> assinatura{};
    // The text after "trusted comment: ", covered by `assinatura_global`.
    std::string comentario_confiavel;
    std::array<unsigned char, 64> assinatura_global{};
};

// Accepts the public key file ("untrusted comment: ..." and the Base64 line), the Base64
// line alone, or the Base64 of the whole file. White space around the text is ignored.
[[nodiscard]] std::expected<ChaveMinisign, std::string> ler_chave_minisign(std::string_view texto);

// Accepts the signature file's four lines, or the Base64 of the whole file.
[[nodiscard]] std::expected<AssinaturaMinisign, std::string>
ler_assinatura_minisign(std::string_view texto);

// The key id as minisign prints it (the eight bytes as a little-endian number, upper-case
// hexadecimal).
[[nodiscard]] std::string id_em_texto(const IdChaveMinisign& id);

// Checks the whole content of the open file (read from its start, whatever its offset)
// against the signature and the key: the key ids must agree, then both signatures must
// verify. The error says which step refused.
[[nodiscard]] std::expected<void, std::string>
conferir_arquivo_minisign(int fd, const ChaveMinisign& chave, const AssinaturaMinisign& assinatura);

} // namespace vantorell
