/*
 * Exercises conferir_manifesto with manifests signed on the spot and compares either the returned
 * claims or the exact refusal text. A complete set of claims is altered by small helpers,
 * serialized, signed with a test key and stored as a table row; one loop then passes every row to
 * the check with a fixed current time. Separate tests cover the time window at the ends of the
 * 64-bit clock, the claims handed back, the defaults for absent members, the shape of the test
 * key's PEM and the JSON form of a change entry. Expected refusals are built through the same
 * translation functions, so a row pins which check refused it and not merely that one did.
 */
#include "api/manifesto.hpp"
#include "apoio/chaves_teste.hpp"
#include "apoio/juntar.hpp"
#include "comum/base64.hpp"
#include "lib/mensagens.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <optional>
#include <string>
#include <vector>

namespace vantorell {
namespace {

using teste::assinar_manifesto;
using teste::chave_do_site;
using teste::EsquemaAssinatura;

// Milliseconds. It is passed to the check as the current time, so no result depends on the
// machine's clock.
constexpr std::int64_t kAgora = 1'760'000'000'000;
constexpr std::string_view kProduto = "cortes-rapidos";
// Exactly 64 lowercase hexadecimal digits. The hash cases derive from it by changing one property,
// length, case or alphabet, at a time.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Baseline that passes every check: signed one minute before kAgora, with one published and one
// unpublished change. The member "desconhecido" is there on purpose, since a manifest with an
// unknown member must still be accepted. Making any value here invalid would break the accepted
// rows and hide what the altered ones are meant to show.
nlohmann::ordered_json claims_completas() {
    return {
        {"product", kProduto},
        {"channel", "stable"},
        {"version", "1.4.2"},
        {"signedAt", kAgora - 60'000},
        {"sha256", kHash},
        {"sizeBytes", 1'048'576},
        {"changes",
         {{{"version", "1.4.2"}, {"channel", "stable"}, {"publishedAt", kAgora}, {"notes", "a"}},
          {{"version", "1.4.1"}, {"channel", "beta"}, {"publishedAt", nullptr}, {"notes", "b"}}}},
        {"changesTruncated", true},
        {"desconhecido", {{"ignorado", 1}}},
    };
}

// Takes the claims by value, so the change lands in a copy and calls can be nested to alter
// several members. An existing member is overwritten in its place; a missing one would be added at
// the end.
nlohmann::ordered_json com(nlohmann::ordered_json claims, const std::string& membro,
                           nlohmann::ordered_json valor) {
    claims[membro] = std::move(valor);
    return claims;
}

// Counterpart of com for absent members. Erasing a key that is not there does nothing, so a
// misspelled name would silently leave the claims complete.
nlohmann::ordered_json sem(nlohmann::ordered_json claims, const std::string& membro) {
    claims.erase(membro);
    return claims;
}

// One row of the table. The defaults describe the ordinary case, the site's key and the expected
// product, so a row names only what differs. Designated initializers must follow the declaration
// order, which matters when adding a field.
struct Caso {
    std::string nome;
    std::string manifesto;
    std::string assinatura;
    std::string chave_pem = chave_do_site().pem_publico();
    std::string esperado = std::string(kProduto);
    // None: the manifest is accepted.
    std::optional<std::string> recusa = std::nullopt;
};

// Signs the claims after they were altered, so the signature matches and a refusal can only come
// from the checks on the content. The key stays at its default, so this helper does not suit rows
// about other keys.
Caso assinado(std::string nome, const nlohmann::ordered_json& claims,
              std::optional<std::string> recusa = std::nullopt) {
    const auto m = assinar_manifesto(claims.dump());
    return Caso{.nome = std::move(nome),
                .manifesto = m.manifest,
                .assinatura = m.manifestSignature,
                .recusa = std::move(recusa)};
}

std::string produto_errado(std::string_view produto) {
    // The product read from the manifest fills the first slot and the expected one the second;
    // swapping them would still give a sentence, but not the one the check returns.
    return traduzir_preencher("a versão assinada é de {produto}, não de {esperado}",
                              {{"produto", produto}, {"esperado", kProduto}});
}

std::vector<Caso> casos() {
    const std::string nao_confere = traduzir("a assinatura não confere");
    const std::string formato = traduzir("assinatura em formato inválido");
    const std::string chave_invalida = traduzir("chave pública inválida");
    const std::string versao_invalida = traduzir("número de versão inválido");
    const std::string hash_invalido = traduzir("hash inválido");
    const std::string ilegivel = traduzir("conteúdo ilegível");

    // Shared by the rows that vary only the signature, the key or the white space. Those rows are
    // written out by hand because assinado would sign the altered text again.
    const auto valido = assinar_manifesto(claims_completas().dump());
    std::vector<Caso> c;
    c.push_back(assinado("valido", claims_completas()));

    {
        const std::string com_quebra = valido.manifest + "\n";
        // The signature covers the manifest text exactly as received, line break included, while
        // decoding tolerates the white space around it. The next two rows add the break on one
        // side only, and both must fail: trimming before verification would wrongly accept the
        // first of them.
        c.push_back({.nome = "quebra final assinada",
                     .manifesto = com_quebra,
                     .assinatura = chave_do_site().assinar_base64(com_quebra)});
        c.push_back({.nome = "quebra final fora da assinatura",
                     .manifesto = com_quebra,
                     .assinatura = valido.manifestSignature,
                     .recusa = nao_confere});
        c.push_back({.nome = "quebra final assinada mas ausente",
                     .manifesto = valido.manifest,
                     .assinatura = chave_do_site().assinar_base64(com_quebra),
                     .recusa = nao_confere});
        const std::string espacos = " \t" + valido.manifest + "\r\n ";
        c.push_back({.nome = "espacos em volta do manifesto assinados",
                     .manifesto = espacos,
                     .assinatura = chave_do_site().assinar_base64(espacos)});
    }

    // White space around the signature is dropped before decoding. U+00A0 takes two bytes in
    // UTF-8, so a trim that looks at single ASCII characters would leave it behind and fail this
    // row.
    c.push_back({.nome = "espacos em volta da assinatura",
                 .manifesto = valido.manifest,
                 .assinatura = " \t\n" + valido.manifestSignature + "\r\n\u00a0"});
    {
        // Tolerance stops at the ends: a line break after the 64th character, as wrapped base64
        // would have, is a format error.
        const std::string quebrada = teste::juntar(valido.manifestSignature.substr(0, 64), '\n',
                                                   valido.manifestSignature.substr(64));
        c.push_back({.nome = "quebra de linha dentro da assinatura",
                     .manifesto = valido.manifest,
                     .assinatura = quebrada,
                     .recusa = formato});
        std::string sem_enchimento = valido.manifestSignature;
        while (sem_enchimento.back() == '=') {
            sem_enchimento.pop_back();
        }
        // Removing one character beyond any padding leaves a length that is not a multiple of
        // four, whatever the key size. A 384-byte signature encodes to 512 characters with no
        // padding, so 511 remain.
        sem_enchimento.pop_back();
        c.push_back({.nome = "assinatura sem enchimento",
                     .manifesto = valido.manifest,
                     .assinatura = sem_enchimento,
                     .recusa = formato});
    }
    c.push_back({.nome = "assinatura vazia",
                 .manifesto = valido.manifest,
                 .assinatura = "",
                 .recusa = nao_confere});
    // Well-formed base64 whose 384 bytes of 0xFF form a number above a 3072-bit modulus. The
    // refusal must be the ordinary mismatch, not a format error.
    c.push_back({.nome = "assinatura maior que o modulo",
                 .manifesto = valido.manifest,
                 .assinatura = base64_codificar(std::string(384, '\xff')),
                 .recusa = nao_confere});
    // Dropping the first byte before encoding keeps the base64 valid, so the length of the decoded
    // signature is what fails.
    c.push_back({.nome = "assinatura curta",
                 .manifesto = valido.manifest,
                 .assinatura = base64_codificar(chave_do_site().assinar(valido.manifest).substr(1)),
                 .recusa = nao_confere});
    {
        // One character of the signed record changed: the content would still decode.
        auto alteradas = claims_completas();
        // kHash ends in "f", so 63 digits plus "e" is still a well-formed hash. Only the old
        // signature, kept below, gives the change away.
        alteradas["sha256"] = kHash.substr(0, 63) + "e";
        c.push_back({.nome = "um caractere alterado",
                     .manifesto = base64_codificar(alteradas.dump()),
                     .assinatura = valido.manifestSignature,
                     .recusa = nao_confere});
    }
    c.push_back({.nome = "assinada por outra chave",
                 .manifesto = valido.manifest,
                 .assinatura = teste::outra_chave_rsa().assinar_base64(valido.manifest),
                 .recusa = nao_confere});
    // The right key with another digest, and in the next row another padding. Both are genuine
    // signatures, so they show that the scheme is fixed and not taken from whatever verifies.
    c.push_back({.nome = "assinatura SHA-1",
                 .manifesto = valido.manifest,
                 .assinatura =
                     chave_do_site().assinar_base64(valido.manifest, EsquemaAssinatura::pkcs1_sha1),
                 .recusa = nao_confere});
    c.push_back({.nome = "assinatura PSS",
                 .manifesto = valido.manifest,
                 .assinatura =
                     chave_do_site().assinar_base64(valido.manifest, EsquemaAssinatura::pss_sha256),
                 .recusa = nao_confere});

    // The signature is genuine under the key given with it, so the refusal is about the kind of
    // key. The same holds for the RSASSA-PSS key below, which is RSA but restricted to another
    // padding.
    c.push_back({.nome = "chave EC",
                 .manifesto = valido.manifest,
                 .assinatura = teste::chave_ec().assinar_base64(valido.manifest),
                 .chave_pem = teste::chave_ec().pem_publico(),
                 .recusa = chave_invalida});
    c.push_back({.nome = "chave RSASSA-PSS",
                 .manifesto = valido.manifest,
                 .assinatura = teste::chave_rsa_pss().assinar_base64(valido.manifest,
                                                                     EsquemaAssinatura::pss_sha256),
                 .chave_pem = teste::chave_rsa_pss().pem_publico(),
                 .recusa = chave_invalida});
    {
        // Correctly signed with a key over 4096 bits: only the size refuses it.
        const auto grande =
            assinar_manifesto(claims_completas().dump(), teste::chave_rsa_acima_4096());
        c.push_back({.nome = "chave acima de 4096 bits",
                     .manifesto = grande.manifest,
                     .assinatura = grande.manifestSignature,
                     .chave_pem = teste::chave_rsa_acima_4096().pem_publico(),
                     .recusa = chave_invalida});
    }
    {
        // The size limit is inclusive: a correctly signed manifest under a 4096-bit key passes.
        const auto no_limite =
            assinar_manifesto(claims_completas().dump(), teste::chave_rsa_4096());
        c.push_back({.nome = "chave de 4096 bits",
                     .manifesto = no_limite.manifest,
                     .assinatura = no_limite.manifestSignature,
                     .chave_pem = teste::chave_rsa_4096().pem_publico()});
    }
    c.push_back({.nome = "chave com espacos em volta",
                 .manifesto = valido.manifest,
                 .assinatura = valido.manifestSignature,
                 .chave_pem = "\n  " + chave_do_site().pem_publico() + "\n\n"});
    {
        std::string sem_rotulo = chave_do_site().pem_publico();
        // Finds the first occurrence only, so the BEGIN line changes and the END line keeps its
        // label; 10 is the length of "PUBLIC KEY". The encoded key itself is untouched.
        sem_rotulo.replace(sem_rotulo.find("PUBLIC KEY"), 10, "RSA PUBLIC KEY");
        c.push_back({.nome = "chave com outro rotulo",
                     .manifesto = valido.manifest,
                     .assinatura = valido.manifestSignature,
                     .chave_pem = sem_rotulo,
                     .recusa = chave_invalida});
        c.push_back({.nome = "chave vazia",
                     .manifesto = valido.manifest,
                     .assinatura = valido.manifestSignature,
                     .chave_pem = "",
                     .recusa = chave_invalida});
    }

    {
        const std::string nao_base64 = "isto não é base64!";
        // The text is signed as it stands, so verification passes and the decoding step is the one
        // that refuses. The malformed JSON rows below rely on the same arrangement.
        c.push_back({.nome = "manifesto fora de base64",
                     .manifesto = nao_base64,
                     .assinatura = chave_do_site().assinar_base64(nao_base64),
                     .recusa = traduzir("conteúdo em formato inválido")});
        const std::string nao_json = base64_codificar("{\"product\":");
        c.push_back({.nome = "conteudo que nao e JSON",
                     .manifesto = nao_json,
                     .assinatura = chave_do_site().assinar_base64(nao_json),
                     .recusa = ilegivel});
        // The first value is complete and valid; the parser must also reach the end of the input,
        // or the trailing object would go unnoticed.
        const std::string dois_valores = base64_codificar(claims_completas().dump() + " {}");
        c.push_back({.nome = "texto depois do JSON",
                     .manifesto = dois_valores,
                     .assinatura = chave_do_site().assinar_base64(dois_valores),
                     .recusa = ilegivel});
    }

    {
        // Valid JSON syntax around bytes that are not UTF-8.
        const std::string nao_utf8 =
            base64_codificar(R"({"product":"cortes-rapidos","channel":"stable","version":"1.2",)"
                             R"("signedAt":1,"sha256":"x","changes":[{"version":"1.2",)"
                             "\"channel\":\"stable\",\"notes\":\"\xFF\"}]}");
        // The payload is written by hand because the JSON library's dump throws on invalid UTF-8.
        // Its last piece is an ordinary literal, since a raw string would keep \xFF as four
        // characters. Its hash is invalid too, so the expected text also shows that reading comes
        // before the hash check.
        c.push_back({.nome = "conteudo fora de UTF-8",
                     .manifesto = nao_utf8,
                     .assinatura = chave_do_site().assinar_base64(nao_utf8),
                     .recusa = ilegivel});
    }

    // The product comparison is case-sensitive, and the message quotes the product as it was
    // signed.
    c.push_back(assinado("produto em outra caixa",
                         com(claims_completas(), "product", "Cortes-Rapidos"),
                         produto_errado("Cortes-Rapidos")));
    // The product is checked before the version.
    c.push_back(assinado("produto e versao errados",
                         com(com(claims_completas(), "product", "outro"), "version", "v1"),
                         produto_errado("outro")));

    // Accepted versions have two to four groups of digits separated by dots. Leading zeros are
    // allowed, and "000001" shows that six digits in a group still pass.
    for (const char* v : {"1.2", "10.20.300.4000", "0.0", "007.000001"}) {
        c.push_back(
            assinado(std::string("versao aceita ") + v, com(claims_completas(), "version", v)));
    }
    // Each entry breaks the form in its own way: one group, five groups, a suffix, a prefix, seven
    // digits, an empty group. The last one catches a pattern whose end anchor also matches before
    // a final line break.
    for (const char* v : {"1", "1.2.3.4.5", "1.2.3-beta", "v1.2", "1234567.0", "1..2", "1.2.",
                          " 1.2", "+1.2", "", "1.2\n"}) {
        c.push_back(assinado(std::string("versao recusada [") + v + "]",
                             com(claims_completas(), "version", v), versao_invalida));
    }

    std::string maiusculo = kHash;
    for (char& ch : maiusculo) {
        // The cast to unsigned char is what std::toupper requires, as a negative char would be
        // undefined behaviour. Digits come back unchanged, so only a to f differ from kHash.
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    c.push_back(assinado("hash em maiusculas", com(claims_completas(), "sha256", maiusculo),
                         hash_invalido));
    c.push_back(
        assinado("hash curto", com(claims_completas(), "sha256", kHash.substr(1)), hash_invalido));
    c.push_back(
        assinado("hash longo", com(claims_completas(), "sha256", kHash + "0"), hash_invalido));
    // Replaces the first digit, so the length stays 64 and the letter alone causes the refusal.
    c.push_back(assinado("hash com letra g",
                         com(claims_completas(), "sha256", teste::juntar("g", kHash.substr(1))),
                         hash_invalido));

    const std::string futuro = traduzir("assinada no futuro (o relógio do computador está certo?)");
    const std::string antiga = traduzir("assinatura antiga demais");
    // Both limits are inclusive: 600,000 ms ahead and 604,800,000 ms, which is 7 x 24 x 3,600 x
    // 1,000, behind. Each is paired with a row one millisecond further out.
    c.push_back(
        assinado("10 minutos no futuro", com(claims_completas(), "signedAt", kAgora + 600'000)));
    c.push_back(assinado("10 minutos e 1 ms no futuro",
                         com(claims_completas(), "signedAt", kAgora + 600'001), futuro));
    c.push_back(
        assinado("7 dias atras", com(claims_completas(), "signedAt", kAgora - 604'800'000)));
    c.push_back(assinado("7 dias e 1 ms atras",
                         com(claims_completas(), "signedAt", kAgora - 604'800'001), antiga));
    c.push_back(assinado("assinada no maior instante",
                         com(claims_completas(), "signedAt", INT64_MAX), futuro));
    // Subtracting this value from kAgora does not fit in 64 signed bits, so a plain age
    // computation would overflow instead of finding the signature too old.
    c.push_back(assinado("assinada no menor instante",
                         com(claims_completas(), "signedAt", INT64_MIN), antiga));

    c.push_back(
        assinado("sem tamanho nem mudancas",
                 sem(sem(sem(claims_completas(), "sizeBytes"), "changes"), "changesTruncated")));
    // A null size counts as absent, whereas null changes, a few rows below, make the content
    // unreadable.
    c.push_back(assinado("tamanho nulo", com(claims_completas(), "sizeBytes", nullptr)));
    c.push_back(assinado(
        "mudanca sem notas",
        com(claims_completas(), "changes", {{{"version", "1.4.2"}, {"channel", "stable"}}}),
        ilegivel));
    c.push_back(assinado("mudancas nulas", com(claims_completas(), "changes", nullptr), ilegivel));
    c.push_back(assinado("sem channel", sem(claims_completas(), "channel"), ilegivel));
    // A fraction must be refused, not cut down to 1, which would be reported as too old instead of
    // unreadable.
    c.push_back(
        assinado("signedAt fracionario", com(claims_completas(), "signedAt", 1.5), ilegivel));
    c.push_back(assinado("tamanho negativo", com(claims_completas(), "sizeBytes", -1), ilegivel));

    // The checks run in their order: each case fails its step and every later one, and gets
    // the text of the first.
    {
        const std::string nao_base64 = "isto não é base64!";
        c.push_back({.nome = "ordem: chave antes da assinatura",
                     .manifesto = nao_base64,
                     .assinatura = "%%",
                     .chave_pem = "",
                     .recusa = chave_invalida});
        c.push_back({.nome = "ordem: formato da assinatura antes da conferencia",
                     .manifesto = nao_base64,
                     .assinatura = "%%",
                     .recusa = formato});
        // This signature is well-formed base64 but comes from another key, so the mismatch is
        // reported before the manifest is found not to be base64.
        c.push_back({.nome = "ordem: conferencia antes do conteudo",
                     .manifesto = nao_base64,
                     .assinatura = teste::outra_chave_rsa().assinar_base64(nao_base64),
                     .recusa = nao_confere});
        // Version, hash and time are all wrong here. The rows below repair the version to expose
        // the hash, or also spoil the product to show that it comes first.
        const auto tudo_errado_depois_da_versao =
            com(com(com(claims_completas(), "version", "1"), "sha256", maiusculo), "signedAt",
                kAgora + 600'001);
        c.push_back(assinado("ordem: versao antes do hash e do horario",
                             tudo_errado_depois_da_versao, versao_invalida));
        c.push_back(assinado("ordem: hash antes do horario",
                             com(tudo_errado_depois_da_versao, "version", "1.2"), hash_invalido));
        c.push_back(assinado("ordem: produto antes de tudo o que vem depois",
                             com(tudo_errado_depois_da_versao, "product", "outro"),
                             produto_errado("outro")));
    }
    return c;
}

TEST(ConferirManifesto, TabelaDeCasos) {
    for (const Caso& caso : casos()) {
        SCOPED_TRACE(caso.nome);
        Configuracao configuracao;
        configuracao.chave_publica_manifesto = caso.chave_pem;
        // OpenSSL's error queue belongs to the thread and may still hold entries from building the
        // table or from an earlier row. Clearing it right before the call ties the check below to
        // this call alone.
        ERR_clear_error();
        const auto resultado = conferir_manifesto(configuracao, caso.manifesto, caso.assinatura,
                                                  caso.esperado, kAgora);
        // Nothing of a refused key or signature is left for the next OpenSSL user.
        EXPECT_EQ(ERR_peek_error(), 0UL);
        if (caso.recusa) {
            // Fatal on purpose, since reading the error of a result that holds a value is not
            // valid. A failure here ends the whole test, so later rows do not run.
            ASSERT_FALSE(resultado.has_value());
            EXPECT_EQ(resultado.error(), *caso.recusa);
        } else {
            // The streamed message is evaluated only on failure, so error() is not called on an
            // accepted result.
            EXPECT_TRUE(resultado.has_value()) << resultado.error();
        }
    }
}

// The window around the current time holds to the millisecond at both ends of the clock's
// range, where adding or subtracting the margins would overflow.
TEST(ConferirManifesto, JanelaDeTempoNosExtremosDoRelogio) {
    constexpr std::int64_t kMaximo = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMinimo = std::numeric_limits<std::int64_t>::min();
    const std::string futuro = traduzir("assinada no futuro (o relógio do computador está certo?)");
    const std::string antiga = traduzir("assinatura antiga demais");
    struct CasoJanela {
        std::int64_t agora;
        std::int64_t assinado;
        std::optional<std::string> recusa;
    };
    // Each row is the current time, the signing time and the refusal. With the clock at its
    // maximum, adding the ten minutes would overflow; at its minimum, subtracting the seven days
    // would. The distance between the two extremes is 2^64 - 1, beyond a signed 64-bit integer.
    // Around zero the signs differ: from -1 to 599,999 is exactly 600,000 ms and passes, while
    // 600,000 is one too many.
    const std::vector<CasoJanela> casos = {
        {kMaximo, kMaximo, std::nullopt},
        {kMaximo - 1, kMaximo, std::nullopt},
        {kMaximo, kMaximo - 604'800'000, std::nullopt},
        {kMaximo, kMaximo - 604'800'001, antiga},
        {kMaximo, kMinimo, antiga},
        {kMinimo, kMinimo, std::nullopt},
        {kMinimo, kMinimo + 600'000, std::nullopt},
        {kMinimo, kMinimo + 600'001, futuro},
        {kMinimo, kMaximo, futuro},
        {-1, 599'999, std::nullopt},
        {-1, 600'000, futuro},
        {0, -604'800'000, std::nullopt},
        {0, -604'800'001, antiga},
    };
    Configuracao configuracao;
    configuracao.chave_publica_manifesto = chave_do_site().pem_publico();
    for (const CasoJanela& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.agora) + " / " + std::to_string(caso.assinado));
        // The signing time is part of the signed content, so every row needs its own signature.
        const auto m = assinar_manifesto(com(claims_completas(), "signedAt", caso.assinado).dump());
        const auto resultado =
            conferir_manifesto(configuracao, m.manifest, m.manifestSignature, kProduto, caso.agora);
        if (caso.recusa) {
            ASSERT_FALSE(resultado.has_value());
            EXPECT_EQ(resultado.error(), *caso.recusa);
        } else {
            ASSERT_TRUE(resultado.has_value()) << resultado.error();
            // Also proves that the time is read as an integer: the largest 64-bit value has no
            // exact double and would come back changed.
            EXPECT_EQ(resultado->signedAt, caso.assinado);
        }
    }
}

TEST(ConferirManifesto, EntregaAsClaimsInteiras) {
    const auto m = assinar_manifesto(claims_completas().dump());
    Configuracao configuracao;
    configuracao.chave_publica_manifesto = chave_do_site().pem_publico();
    const auto claims =
        conferir_manifesto(configuracao, m.manifest, m.manifestSignature, kProduto, kAgora);
    ASSERT_TRUE(claims.has_value()) << claims.error();
    // The null publication date becomes an empty optional, and the unknown member leaves no trace.
    // Comparing the whole structure also catches changes returned in another order.
    const Claims esperadas{
        .product = std::string(kProduto),
        .channel = "stable",
        .version = "1.4.2",
        .signedAt = kAgora - 60'000,
        .sha256 = kHash,
        .sizeBytes = 1'048'576,
        .changes = {{"1.4.2", "stable", kAgora, "a"}, {"1.4.1", "beta", std::nullopt, "b"}},
        .changesTruncated = true,
    };
    EXPECT_EQ(*claims, esperadas);
}

// Uses the three members that may be absent. A missing size stays distinguishable from zero, while
// missing changes give an empty list that is not marked as truncated.
TEST(ConferirManifesto, SemTamanhoNemMudancasDaPadroes) {
    const auto m = assinar_manifesto(
        sem(sem(sem(claims_completas(), "sizeBytes"), "changes"), "changesTruncated").dump());
    Configuracao configuracao;
    configuracao.chave_publica_manifesto = chave_do_site().pem_publico();
    const auto claims =
        conferir_manifesto(configuracao, m.manifest, m.manifestSignature, kProduto, kAgora);
    ASSERT_TRUE(claims.has_value()) << claims.error();
    EXPECT_FALSE(claims->sizeBytes.has_value());
    EXPECT_TRUE(claims->changes.empty());
    EXPECT_FALSE(claims->changesTruncated);
}

TEST(ConferirManifesto, ChaveDeTesteTemOFormatoDoAjuste) {
    // The setting's form: 625 characters in eleven lines, the last ending with a line break.
    const std::string pem = chave_do_site().pem_publico();
    // The sum for a 3072-bit RSA key: 564 base64 characters in nine lines with their nine breaks,
    // plus 27 for the BEGIN line and 25 for the END line.
    EXPECT_EQ(pem.size(), 625U);
    EXPECT_EQ(std::count(pem.begin(), pem.end(), '\n'), 11);
    EXPECT_EQ(pem.back(), '\n');
}

// Compares serialized text, because comparing parsed objects could miss a change in member order.
// A missing date is written as null and empty notes as an empty string; neither member is left
// out.
TEST(Mudanca, JsonNaOrdemDeclarada) {
    EXPECT_EQ(mudanca_para_json({"1.2", "beta", std::nullopt, "n"}).dump(),
              R"({"version":"1.2","channel":"beta","publishedAt":null,"notes":"n"})");
    EXPECT_EQ(mudanca_para_json({"1.2", "stable", 5, ""}).dump(),
              R"({"version":"1.2","channel":"stable","publishedAt":5,"notes":""})");
}

} // namespace
} // namespace vantorell
