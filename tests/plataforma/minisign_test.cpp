// Minisign keys and signatures: every text form the facility accepts, every malformed one it
// refuses, and the check of a file against a signature made by a key of the test.
#include "apoio/home_temporario.hpp"
#include "apoio/minisign_teste.hpp"
#include "comum/base64.hpp"
#include "plataforma/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantorell {
namespace {

using teste::chave_do_atualizador;
using teste::ChaveMinisignTeste;
using teste::outra_chave_minisign;

// An open file with this content, its offset left at the end.
class ArquivoAberto {
public:
    // With the offset at the end, a plain read would return nothing. A check that passes therefore
    // does not depend on where the caller left the offset.
    explicit ArquivoAberto(std::string_view conteudo) {
        teste::escrever_arquivo(pasta_.caminho() / "arquivo", conteudo);
        fd_ = ::open((pasta_.caminho() / "arquivo").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        ::lseek(fd_, 0, SEEK_END);
    }
    ~ArquivoAberto() { ::close(fd_); }
    // A copy would hold the same descriptor and close it a second time.
    ArquivoAberto(const ArquivoAberto&) = delete;
    ArquivoAberto& operator=(const ArquivoAberto&) = delete;
    [[nodiscard]] int fd() const { return fd_; }

private:
    // The destructor's body closes the descriptor before this folder is destroyed.
    teste::PastaTemporaria pasta_;
    int fd_ = -1;
};

// Runs the whole path: read the key, read the signature, check an open file. An unreadable
// signature comes back through the same result as a failed check, so callers compare one error
// text for both. An unreadable key marks the test as failed, since the keys made here are expected
// to be good.
std::expected<void, std::string>
conferir(std::string_view conteudo, std::string_view assinatura,
         const ChaveMinisignTeste& chave = chave_do_atualizador()) {
    auto k = ler_chave_minisign(chave.publica_arquivo());
    EXPECT_TRUE(k) << k.error();
    auto a = ler_assinatura_minisign(assinatura);
    if (!a) {
        return std::unexpected(a.error());
    }
    const ArquivoAberto arquivo(conteudo);
    auto r = conferir_arquivo_minisign(arquivo.fd(), *k, *a);
    // A refusal leaves nothing in this thread's OpenSSL error queue.
    EXPECT_EQ(ERR_peek_error(), 0u);
    return r;
}

// Replaces one line, counted from 0. In a signature file, 0 is the untrusted comment, 1 the
// signature, 2 the trusted comment and 3 the global signature. The text must end in a line break,
// because anything after the last one is dropped. `nova` is given without its break, and an index
// past the end changes nothing.
std::string trocar_linha(std::string_view arquivo, std::size_t indice, std::string_view nova) {
    std::vector<std::string> linhas;
    std::string atual;
    for (const char c : arquivo) {
        if (c == '\n') {
            linhas.push_back(atual);
            atual.clear();
        } else {
            atual.push_back(c);
        }
    }
    std::string saida;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        saida += (i == indice ? std::string(nova) : linhas[i]) + "\n";
    }
    return saida;
}

// Returns a line, counted from 0, without its break. The line has to exist: a search that finds
// nothing gives `npos`, and adding 1 wraps to 0, which would start again at the first line. A last
// line without a break works, since `substr` cuts the length at the end of the text.
std::string linha(std::string_view arquivo, std::size_t indice) {
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < indice; ++i) {
        inicio = arquivo.find('\n', inicio) + 1;
    }
    return std::string(arquivo.substr(inicio, arquivo.find('\n', inicio) - inicio));
}

// Gives the raw bytes as a string so that tests can cut and join them. Zero bytes are kept because
// the string is built from a range. The input must be valid base64.
std::string decodificada(std::string_view linha_base64) {
    const auto bytes = base64_decodificar(linha_base64);
    EXPECT_TRUE(bytes);
    return std::string(bytes->begin(), bytes->end());
}

TEST(ChaveMinisign, FormasAceitas) {
    const ChaveMinisignTeste& chave = chave_do_atualizador();
    std::string crlf = chave.publica_arquivo();
    // Changes the first line break and leaves the second as it is, so the text mixes both kinds.
    crlf.replace(crlf.find('\n'), 1, "\r\n");
    // The five forms are the key file, its base64 line alone, the whole file encoded as base64
    // once more, the file with blank space around it, and the one with the mixed breaks.
    for (const std::string& texto : {chave.publica_arquivo(), chave.publica_base64(),
                                     base64_codificar(chave.publica_arquivo()),
                                     "  \n" + chave.publica_arquivo() + "\n\n", crlf}) {
        const auto lida = ler_chave_minisign(texto);
        ASSERT_TRUE(lida) << texto << ": " << lida.error();
        EXPECT_EQ(lida->id, chave.id());
    }
    // Comparing ids is not enough, since the id is stored beside the key. This compares the key
    // bytes read from two of the forms.
    EXPECT_EQ(ler_chave_minisign(chave.publica_base64())->publica,
              ler_chave_minisign(chave.publica_arquivo())->publica);
}

TEST(ChaveMinisign, FormasRecusadas) {
    // A minisign public key is 42 bytes: 2 for the algorithm, 8 for the id and 32 for the key.
    // That makes 56 base64 characters with no padding.
    const std::string b64 = chave_do_atualizador().publica_base64();
    const std::string bytes = decodificada(b64);
    struct Caso {
        std::string texto;
        std::string erro;
    };
    // Dropping 4 characters leaves 39 bytes and adding `x` gives 43, so both lengths next to the
    // right one are refused. `RW` is how the algorithm letters `Ed` begin in base64, so that case
    // is the good key with just a stray `!` after it. `Ee` keeps the length right and gets an
    // error of its own, which tells an unknown algorithm from a broken text. Blank input reads as
    // a key that was not configured.
    const std::vector<Caso> casos = {
        {"", "no updater public key is configured"},
        {" \n\t", "no updater public key is configured"},
        {"comment: x\n" + b64 + "\n", "not a minisign public key"},
        {"untrusted comment: x\n", "not a minisign public key"},
        {"untrusted comment: x\n" + b64 + "\nmais\n", "not a minisign public key"},
        {b64.substr(0, b64.size() - 4), "not a minisign public key"},
        {base64_codificar(bytes + "x"), "not a minisign public key"},
        {b64.substr(0, 10) + " " + b64.substr(10), "not a minisign public key"},
        {"RW" + b64.substr(2) + "!", "not a minisign public key"},
        {base64_codificar("Ee" + bytes.substr(2)), "unsupported algorithm"},
        {"-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n",
         "not a minisign public key"},
        {std::string(20000, 'A'), "not a minisign public key"},
    };
    for (const Caso& c : casos) {
        const auto lida = ler_chave_minisign(c.texto);
        ASSERT_FALSE(lida) << c.texto;
        EXPECT_NE(lida.error().find(c.erro), std::string::npos) << c.texto << ": " << lida.error();
    }
}

TEST(AssinaturaMinisign, FormasAceitas) {
    const std::string arquivo = chave_do_atualizador().assinar("conteudo");
    std::string crlf;
    for (const char c : arquivo) {
        // Here each line break becomes a carriage return and a line feed, the trusted comment's
        // included.
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::string sem_quebra_final = arquivo;
    sem_quebra_final.pop_back();
    for (const std::string& texto :
         {arquivo, base64_codificar(arquivo), crlf, sem_quebra_final, "\n" + arquivo + "\n\n"}) {
        const auto lida = ler_assinatura_minisign(texto);
        ASSERT_TRUE(lida) << texto << ": " << lida.error();
        EXPECT_EQ(lida->id, chave_do_atualizador().id());
        EXPECT_EQ(lida->forma, FormaAssinatura::pre_hash);
        // The text after the prefix, with its tab kept and no carriage return. This text is
        // covered by the global signature, so a stray character left in it would make the check
        // below fail.
        EXPECT_EQ(lida->comentario_confiavel, "timestamp:1767225600\tfile:vantorell-app");
        EXPECT_TRUE(conferir("conteudo", texto)) << texto;
    }
    // The form is read from the algorithm letters in the signature line, with no need for the file
    // or the key.
    EXPECT_EQ(ler_assinatura_minisign(chave_do_atualizador().assinar("x", FormaAssinatura::legado))
                  ->forma,
              FormaAssinatura::legado);
}

TEST(AssinaturaMinisign, FormasRecusadas) {
    const std::string bom = chave_do_atualizador().assinar("conteudo");
    // The signature line decodes to 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
    // signature. The global signature is 64 bytes with nothing in front.
    const std::string principal = decodificada(linha(bom, 1));
    const std::string global = decodificada(linha(bom, 3));
    struct Caso {
        std::string texto;
        std::string erro;
    };
    // The `rfind` starts just before the final break and finds the one that ends the third line,
    // so the global signature is cut off whole. The 73 and 75 byte lines sit on either side of the
    // right length. `EE` and `ed` show that the letters are compared by case, which matters
    // because `Ed` and `ED` are two different forms. An empty text is reported as an update
    // without a signature, not as a malformed one.
    const std::vector<Caso> casos = {
        {"", "has no signature"},
        {"   \n", "has no signature"},
        {trocar_linha(bom, 0, "comment: x"), "not a minisign signature"},
        {trocar_linha(bom, 2, "trusted_comment: x"), "not a minisign signature"},
        {trocar_linha(bom, 2, "trusted comment:x"), "not a minisign signature"},
        {bom.substr(0, bom.rfind('\n', bom.size() - 2) + 1), "not a minisign signature"},
        {bom + "sobra\n", "not a minisign signature"},
        {trocar_linha(bom, 1, base64_codificar(principal.substr(0, 73))),
         "not a minisign signature"},
        {trocar_linha(bom, 1, base64_codificar(principal + "x")), "not a minisign signature"},
        {trocar_linha(bom, 3, base64_codificar(global.substr(1))), "not a minisign signature"},
        {trocar_linha(bom, 1, linha(bom, 1) + "\t"), "not a minisign signature"},
        {trocar_linha(bom, 1, base64_codificar("EE" + principal.substr(2))),
         "unsupported algorithm"},
        {trocar_linha(bom, 1, base64_codificar("ed" + principal.substr(2))),
         "unsupported algorithm"},
        {base64_codificar("not a signature file"), "not a minisign signature"},
        {"assinatura", "not a minisign signature"},
        {std::string(40000, 'A'), "not a minisign signature"},
    };
    for (const Caso& c : casos) {
        const auto lida = ler_assinatura_minisign(c.texto);
        ASSERT_FALSE(lida) << c.texto;
        EXPECT_NE(lida.error().find(c.erro), std::string::npos) << c.texto << ": " << lida.error();
    }
}

TEST(ConferirMinisign, AssinaturaBoaNasDuasFormas) {
    // The pattern repeats after 251 bytes, which divides no power of two. If the file is read in
    // blocks of such a size, a skipped or repeated block changes the content instead of going
    // unnoticed. The first values are 0, 131 and 11.
    std::string grande(300'000, '\0');
    for (std::size_t i = 0; i < grande.size(); ++i) {
        grande[i] = static_cast<char>((i * 131) % 251);
    }
    for (const FormaAssinatura forma : {FormaAssinatura::pre_hash, FormaAssinatura::legado}) {
        // An empty file has a valid signature like any other, so no content must not be taken for
        // a failed read.
        for (const std::string& conteudo : {std::string(), std::string("#!/bin/sh\n"), grande}) {
            const auto r = conferir(conteudo, chave_do_atualizador().assinar(conteudo, forma));
            EXPECT_TRUE(r) << conteudo.size() << ": " << r.error();
        }
    }
}

TEST(ConferirMinisign, Recusas) {
    const std::string conteudo = "o executável novo";
    const ChaveMinisignTeste& chave = chave_do_atualizador();
    const std::string bom = chave.assinar(conteudo);
    const std::string principal = decodificada(linha(bom, 1));
    // Has the id the check expects but another key pair, so just the signature itself can give it
    // away.
    const ChaveMinisignTeste forjada = ChaveMinisignTeste::gerar_com_id(chave.id());
    struct Caso {
        std::string nome;
        std::string conteudo;
        std::string assinatura;
        std::string erro;
    };
    std::string trocado = conteudo;
    // Turns the `x` into a `y`: one bit differs and the length stays the same.
    trocado[3] = static_cast<char>(trocado[3] ^ 1);
    // The two swapped forms change just the algorithm letters, which no signature covers. The
    // check then hashes where the signer did not, or the other way round, and the signature fails.
    // The global signature covers the 64 signature bytes followed by the trusted comment, so
    // `substr(10)` skips the algorithm and the id. In the last two cases the file's own signature
    // is good, and the error names the trusted comment. The forged key fails on both signatures,
    // and the file's is the one reported.
    const std::vector<Caso> casos = {
        {"outra chave", conteudo, outra_chave_minisign().assinar(conteudo),
         "signed by another key (key id " + id_em_texto(outra_chave_minisign().id()) +
             ", expected " + id_em_texto(chave.id()) + ")"},
        {"outra chave com o id desta", conteudo, forjada.assinar(conteudo),
         "signature does not match"},
        {"um bit trocado", trocado, bom, "signature does not match"},
        {"um byte a mais", conteudo + "\n", bom, "signature does not match"},
        {"cortado", conteudo.substr(0, conteudo.size() - 1), bom, "signature does not match"},
        {"legado lido como pré-hash", conteudo,
         trocar_linha(
             chave.assinar(conteudo, FormaAssinatura::legado), 1,
             base64_codificar(
                 "ED" + decodificada(linha(chave.assinar(conteudo, FormaAssinatura::legado), 1))
                            .substr(2))),
         "signature does not match"},
        {"pré-hash lido como legado", conteudo,
         trocar_linha(bom, 1, base64_codificar("Ed" + principal.substr(2))),
         "signature does not match"},
        {"comentário confiável trocado", conteudo,
         trocar_linha(bom, 2, "trusted comment: timestamp:1767225600\tfile:outro"),
         "trusted comment does not match"},
        {"assinatura global de outra chave", conteudo,
         trocar_linha(bom, 3,
                      base64_codificar(outra_chave_minisign().assinar_bytes(
                          principal.substr(10) + "timestamp:1767225600\tfile:vantorell-app"))),
         "trusted comment does not match"},
    };
    for (const Caso& c : casos) {
        const auto r = conferir(c.conteudo, c.assinatura);
        ASSERT_FALSE(r) << c.nome;
        EXPECT_NE(r.error().find(c.erro), std::string::npos) << c.nome << ": " << r.error();
    }
}

TEST(ConferirMinisign, IdComoOMinisignMostra) {
    IdChaveMinisign id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Gives 0x0A, 0x1A and so on up to 0x7A. The bytes all differ and none reads the same with
        // its digits swapped, so a wrong order of bytes or digits would show. The text starts with
        // the last byte, and 0x0A keeps its leading zero, for 16 digits in all.
        id[i] = static_cast<unsigned char>(0x10 * i + 0x0a);
    }
    // The bytes are a little-endian number.
    EXPECT_EQ(id_em_texto(id), "7A6A5A4A3A2A1A0A");
}

} // namespace
} // namespace vantorell
