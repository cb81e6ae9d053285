/*
 * Builds minisign public keys and signature files from Ed25519 keys generated in memory. `assinar`
 * makes two raw signatures with `assinar_bytes`, one for the content and one tying the trusted
 * comment to it, and `arquivo_de_assinatura` lays them out as text. An OpenSSL failure ends the
 * program, so no half-made key or signature reaches a test.
 */
#include "apoio/minisign_teste.hpp"

#include "comum/base64.hpp"

#include <cstdio>
#include <cstdlib>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vantorell::teste {
namespace {

[[noreturn]] void falhar(const char* passo) {
    std::fprintf(stderr, "chaves minisign de teste: %s falhou\n", passo);
    std::abort();
}

void exigir(int resultado, const char* passo) {
    if (resultado <= 0) {
        falhar(passo);
    }
}

EVP_PKEY* gerar_ed25519() {
    EVP_PKEY* chave = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (chave == nullptr) {
        falhar("gerar Ed25519");
    }
    return chave;
}

std::string em_texto(const IdChaveMinisign& id) {
    return std::string(reinterpret_cast<const char*>(id.data()), id.size());
}

} // namespace

// Runs when the last copy of a key object goes, because copies share one EVP_PKEY through a
// shared_ptr.
void ChaveMinisignTeste::Liberar::operator()(EVP_PKEY* chave) const {
    EVP_PKEY_free(chave);
}

ChaveMinisignTeste ChaveMinisignTeste::gerar() {
    IdChaveMinisign id{};
    exigir(RAND_bytes(id.data(), static_cast<int>(id.size())), "id aleatório");
    return gerar_com_id(id);
}

ChaveMinisignTeste ChaveMinisignTeste::gerar_com_id(const IdChaveMinisign& id) {
    ChaveMinisignTeste chave(gerar_ed25519(), id);
    return chave;
}

std::string ChaveMinisignTeste::publica_base64() const {
    unsigned char publica[32] = {};
    std::size_t tamanho = sizeof publica;
    exigir(EVP_PKEY_get_raw_public_key(chave_.get(), publica, &tamanho), "chave pública");
    // The encoded key is the letters "Ed", the id bytes and the 32 bytes of the Ed25519 public
    // key, in that order.
    std::string bytes = "Ed" + em_texto(id_);
    bytes.append(reinterpret_cast<const char*>(publica), tamanho);
    return base64_codificar(bytes);
}

std::string ChaveMinisignTeste::publica_arquivo() const {
    return "untrusted comment: minisign public key " + id_em_texto(id_) + "\n" + publica_base64() +
           "\n";
}

std::string ChaveMinisignTeste::assinar_bytes(std::string_view bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) {
        falhar("contexto de assinatura");
    }
    // The digest stays null because Ed25519 does its own hashing; OpenSSL refuses a separate
    // digest for it. It also signs in one call, not in pieces.
    exigir(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, chave_.get()), "iniciar assinatura");
    unsigned char assinatura[64] = {};
    std::size_t tamanho = sizeof assinatura;
    // An empty string_view may hold a null pointer, so a real address is passed along with length
    // zero.
    static const unsigned char vazio = 0;
    exigir(EVP_DigestSign(ctx, assinatura, &tamanho,
                          bytes.empty() ? &vazio
                                        : reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size()),
           "assinar");
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(assinatura), tamanho);
}

std::string ChaveMinisignTeste::assinar(std::string_view conteudo, FormaAssinatura forma,
                                        std::string_view comentario_confiavel) const {
    // With pre-hash, the signature covers the 64-byte BLAKE2b digest and the file is marked "ED";
    // otherwise it covers the content itself and the mark is "Ed". The mark and the signed bytes
    // must change together.
    const bool pre = forma == FormaAssinatura::pre_hash;
    const std::string assinatura =
        assinar_bytes(pre ? blake2b512(conteudo) : std::string(conteudo));
    // The second signature covers the first signature's 64 raw bytes followed by the comment, so
    // altering either one invalidates it. The algorithm letters and the key id are outside both
    // signatures.
    const std::string global = assinar_bytes(assinatura + std::string(comentario_confiavel));
    return arquivo_de_assinatura((pre ? "ED" : "Ed") + em_texto(id_) + assinatura,
                                 comentario_confiavel, global);
}

// Joins the parts without checking them, so a caller can also build a file whose signature, id or
// comment do not match.
std::string arquivo_de_assinatura(std::string_view algoritmo_e_id_e_assinatura,
                                  std::string_view comentario_confiavel,
                                  std::string_view assinatura_global) {
    return "untrusted comment: signature from minisign secret key\n" +
           base64_codificar(algoritmo_e_id_e_assinatura) +
           "\ntrusted comment: " + std::string(comentario_confiavel) + "\n" +
           base64_codificar(assinatura_global) + "\n";
}

std::string blake2b512(std::string_view bytes) {
    unsigned char resumo[64] = {};
    unsigned int tamanho = 0;
    exigir(EVP_Digest(bytes.data(), bytes.size(), resumo, &tamanho, EVP_blake2b512(), nullptr),
           "BLAKE2b-512");
    return std::string(reinterpret_cast<const char*>(resumo), tamanho);
}

// This key and the one below come from separate `gerar` calls, so each has its own random id as
// well as its own key pair.
const ChaveMinisignTeste& chave_do_atualizador() {
    static const ChaveMinisignTeste chave = ChaveMinisignTeste::gerar();
    return chave;
}

const ChaveMinisignTeste& outra_chave_minisign() {
    static const ChaveMinisignTeste chave = ChaveMinisignTeste::gerar();
    return chave;
}

} // namespace vantorell::teste
