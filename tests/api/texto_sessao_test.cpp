/*
 * Pins the text in which cookies are stored: the exact form written, the looser forms accepted on
 * reading, and the damage that makes a whole text unreadable. Cookies go through
 * escrever_texto_sessao and come back through ler_texto_sessao, which takes no current time and so
 * does not drop expired ones. The two sample cookies differ in every field, and between them cover
 * both sides of each choice in the format. The date functions used for the expiry are checked on
 * their own at the end.
 */
#include "api/sessao_datas.hpp"
#include "api/texto_sessao.hpp"
#include "apoio/cookies_teste.hpp"
#include "apoio/juntar.hpp"

#include <gtest/gtest.h>

namespace vantorell {
namespace {

constexpr std::int64_t k2027_03_05_140709 = 1'804'255'629;

// Built whole: GCC 12 at -O3 reads member-by-member text assignments as overlapping copies.
CookieGuardado cookie_de_dominio() {
    // The value contains an equals sign on purpose: sid=abc=1 must be split at the first one,
    // giving sid and abc=1.
    return CookieGuardado{.nome = "sid",
                          .valor = "abc=1",
                          .caminho = "/",
                          .caminho_do_atributo = true,
                          .dominio = "vantorell.example",
                          .so_o_host = false,
                          .seguro = true,
                          .http_only = true,
                          .expira_em = k2027_03_05_140709};
}

CookieGuardado cookie_de_sessao() {
    // With no flags, no path attribute, no domain attribute and no expiry, raw_cookie shrinks to
    // pref=pt. The path and the host then survive only in their own members.
    return CookieGuardado{.nome = "pref",
                          .valor = "pt",
                          .caminho = "/conta",
                          .caminho_do_atributo = false,
                          .dominio = "www.vantorell.example",
                          .so_o_host = true,
                          .seguro = false,
                          .http_only = false,
                          .expira_em = std::nullopt};
}

TEST(TextoSessao, JarraVaziaEhColchetesEQuebraDeLinha) {
    EXPECT_EQ(escrever_texto_sessao({}).value(), "[]\n");
}

// Compares every byte, including member order, two-space indentation and the final line break. The
// boolean beside the path records whether the cookie had a Path attribute, and raw_cookie repeats
// Path only when it is true.
TEST(TextoSessao, FormaBonitaExata) {
    const auto texto = escrever_texto_sessao({cookie_de_dominio(), cookie_de_sessao()});
    ASSERT_TRUE(texto);
    EXPECT_EQ(*texto, R"([
  {
    "raw_cookie": "sid=abc=1; HttpOnly; Secure; Path=/; Domain=vantorell.example; Expires=Fri, 05 Mar 2027 14:07:09 GMT",
    "path": [
      "/",
      true
    ],
    "domain": {
      "Suffix": "vantorell.example"
    },
    "expires": {
      "AtUtc": "2027-03-05T14:07:09Z"
    }
  },
  {
    "raw_cookie": "pref=pt",
    "path": [
      "/conta",
      false
    ],
    "domain": {
      "HostOnly": "www.vantorell.example"
    },
    "expires": "SessionEnd"
  }
]
)");
}

// A leading dot is dropped in both places the domain is written. With no domain at all the member
// becomes the bare word Empty instead of a Suffix with empty text.
TEST(TextoSessao, DominioComPontoInicialEDominioVazio) {
    CookieGuardado c = cookie_de_dominio();
    c.dominio = ".vantorell.example";
    EXPECT_EQ(texto_set_cookie(c), "sid=abc=1; HttpOnly; Secure; Path=/; Domain=vantorell.example; "
                                   "Expires=Fri, 05 Mar 2027 14:07:09 GMT");
    EXPECT_NE(escrever_texto_sessao({c})->find(R"("Suffix": "vantorell.example")"),
              std::string::npos);
    c.dominio.clear();
    EXPECT_NE(escrever_texto_sessao({c})->find(R"("domain": "Empty")"), std::string::npos);
}

TEST(TextoSessao, TextosEscapadosEUtf8) {
    CookieGuardado c = cookie_de_sessao();
    c.valor = "a\"b\\c\xC3\xA9";
    const std::string texto = escrever_texto_sessao({c}).value();
    // Quote and backslash are escaped, while é stays as its two UTF-8 bytes. The expected text is
    // split because a raw literal would take \xC3 as plain characters.
    EXPECT_NE(texto.find(R"("raw_cookie": "pref=a\"b\\c)"
                         "\xC3\xA9\""),
              std::string::npos);
    auto lidos = ler_texto_sessao(texto);
    ASSERT_TRUE(lidos);
    ASSERT_EQ(lidos->size(), 1U);
    EXPECT_EQ((*lidos)[0].valor, c.valor);
}

// JSON text has to be valid UTF-8, so such a value makes the write return an error and no partial
// text.
TEST(TextoSessao, BytesQueNaoSaoUtf8NaoSaoEscritos) {
    CookieGuardado c = cookie_de_sessao();
    c.valor = "\xFF\xFE";
    EXPECT_FALSE(escrever_texto_sessao({c}));
}

TEST(TextoSessao, IdaEVolta) {
    // Adds the combination the samples lack: a domain cookie whose path did not come from an
    // attribute. Its expiry of -5 is written as 1969-12-31T23:59:55Z and must be read back as the
    // same negative number.
    CookieGuardado sem_caminho_proprio = cookie_de_dominio();
    sem_caminho_proprio.caminho_do_atributo = false;
    sem_caminho_proprio.seguro = false;
    sem_caminho_proprio.expira_em = -5; // before the epoch: still a valid moment
    const std::vector<CookieGuardado> cookies = {cookie_de_dominio(), cookie_de_sessao(),
                                                 sem_caminho_proprio};
    auto lidos = ler_texto_sessao(escrever_texto_sessao(cookies).value());
    ASSERT_TRUE(lidos) << lidos.error();
    ASSERT_EQ(lidos->size(), cookies.size());
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        teste::esperar_cookie_igual((*lidos)[i], cookies[i]);
    }
}

TEST(TextoSessao, LeituraTolerante) {
    // Compact, white space between tokens, members in another order, unknown members,
    // attribute names in any case, spaces around name and value.
    const auto lidos = ler_texto_sessao(
        R"( [ {"extra": [1, {"x": null}], "expires" : "SessionEnd", "domain": {"HostOnly":"h.test"},)"
        R"( "path": ["/", true], "raw_cookie": " a = b c ;secure; HTTPONLY ; Path=/outro; Max-Age=5"} ] )");
    ASSERT_TRUE(lidos) << lidos.error();
    ASSERT_EQ(lidos->size(), 1U);
    const CookieGuardado& c = (*lidos)[0];
    EXPECT_EQ(c.nome, "a");
    // Spaces around name and value are trimmed, but the one inside b c is part of the value.
    EXPECT_EQ(c.valor, "b c");
    EXPECT_TRUE(c.seguro);
    EXPECT_TRUE(c.http_only);
    // Path, domain and expiry come from their members, not from raw_cookie.
    EXPECT_EQ(c.caminho, "/");
    EXPECT_EQ(c.dominio, "h.test");
    EXPECT_TRUE(c.so_o_host);
    // Max-Age=5 stands in raw_cookie, yet the cookie has no expiry because the expires member says
    // SessionEnd.
    EXPECT_FALSE(c.expira_em);
}

// Both words are readable and give an empty domain, so the reader does not refuse them; a caller
// must handle a cookie without a host.
TEST(TextoSessao, DominiosSemHostDaoDominioVazio) {
    for (const char* forma : {R"("NotPresent")", R"("Empty")"}) {
        const auto lidos = ler_texto_sessao(
            std::string(R"([{"raw_cookie": "a=b", "path": ["/", true], "domain": )") + forma +
            R"(, "expires": "SessionEnd"}])");
        ASSERT_TRUE(lidos) << forma;
        ASSERT_EQ(lidos->size(), 1U);
        EXPECT_EQ((*lidos)[0].dominio, "") << forma;
    }
}

// Each case spoils one thing in a text that is otherwise good, so a refusal points to that rule.
// The invalid UTF-8 sits in an unknown member, which shows that ignored members must still be well
// formed.
TEST(TextoSessao, TextoIlegivel) {
    const std::string bom =
        R"("raw_cookie": "a=b", "path": ["/", true], "domain": {"HostOnly": "h"}, "expires": "SessionEnd")";
    // Swaps the first occurrence of de for para. de must occur in bom: otherwise find gives npos
    // and replace throws. Removals take a neighbouring comma along, so the rest stays valid JSON
    // and only the missing member is at fault.
    const auto com = [&](std::string_view de, std::string_view para) {
        std::string t = bom;
        t.replace(t.find(de), de.size(), para);
        return "[{" + t + "}]";
    };
    // Checks the base text first; if it were unreadable, every case below would pass for the wrong
    // reason.
    ASSERT_TRUE(ler_texto_sessao("[{" + bom + "}]"));
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"nao e JSON", "nao e JSON"},
        {"vazio", ""},
        {"objeto", "{" + bom + "}"},
        {"texto depois", "[{" + bom + "}] x"},
        {"BOM", "\xEF\xBB\xBF[]"},
        {"UTF-8 invalido", "[{" + bom + R"(, "x": ")" + "\xC3\x28" + "\"}]"},
        {"elemento nao objeto", R"([{)" + bom + R"(}, "a=b"])"},
        {"membro repetido", "[{" + bom + R"(, "path": ["/", true]})" + "]"},
        {"sem raw_cookie", com(R"("raw_cookie": "a=b", )", "")},
        {"sem path", com(R"("path": ["/", true], )", "")},
        {"sem domain", com(R"("domain": {"HostOnly": "h"}, )", "")},
        {"sem expires", com(R"(, "expires": "SessionEnd")", "")},
        {"raw_cookie nao texto", com(R"("a=b")", "1")},
        {"raw_cookie sem igual", com(R"("a=b")", R"("ab; Secure")")},
        {"raw_cookie sem nome", com(R"("a=b")", R"(" =b")")},
        {"path curto", com(R"(["/", true])", R"(["/"])")},
        {"path longo", com(R"(["/", true])", R"(["/", true, true])")},
        {"path sem booleano", com(R"(["/", true])", R"(["/", "true"])")},
        {"path objeto", com(R"(["/", true])", R"({"/": true})")},
        {"domain desconhecido", com(R"({"HostOnly": "h"})", R"("Host")")},
        {"domain marca desconhecida", com(R"({"HostOnly": "h"})", R"({"Exact": "h"})")},
        {"domain dois membros", com(R"({"HostOnly": "h"})", R"({"HostOnly": "h", "Suffix": "h"})")},
        {"domain nulo", com(R"({"HostOnly": "h"})", "null")},
        {"domain nao texto", com(R"({"HostOnly": "h"})", R"({"HostOnly": 1})")},
        {"expires desconhecido", com(R"("SessionEnd")", R"("Session")")},
        {"expires numero", com(R"("SessionEnd")", "1804255629")},
        {"expires marca desconhecida", com(R"("SessionEnd")", R"({"At": "2027-03-05T14:07:09Z"})")},
        {"expires data ruim", com(R"("SessionEnd")", R"({"AtUtc": "2027-03-05 14:07:09"})")},
    };
    for (const auto& [nome, texto] : casos) {
        EXPECT_FALSE(ler_texto_sessao(texto)) << nome;
    }
}

std::vector<CookieGuardado> cookies_numerados(std::size_t quantos) {
    std::vector<CookieGuardado> cookies;
    for (std::size_t i = 0; i < quantos; ++i) {
        CookieGuardado c = cookie_de_dominio();
        // Numbered names c0, c1 and so on keep the cookies distinct, so the count is not reduced
        // by duplicates.
        c.nome = teste::juntar("c", i);
        cookies.push_back(std::move(c));
    }
    return cookies;
}

// The limit of 200 cookies belongs to reading alone: 201 and even 20000 are written without error
// and refused when read back.
TEST(TextoSessao, LimitesDeQuantidadeETamanho) {
    struct Caso {
        std::size_t cookies;
        bool aceito;
    };
    for (const Caso c : {Caso{0, true}, Caso{200, true}, Caso{201, false}, Caso{20'000, false}}) {
        SCOPED_TRACE(c.cookies);
        const auto texto = escrever_texto_sessao(cookies_numerados(c.cookies));
        ASSERT_TRUE(texto);
        const auto lido = ler_texto_sessao(*texto);
        ASSERT_EQ(lido.has_value(), c.aceito);
        if (c.aceito) {
            EXPECT_EQ(lido->size(), c.cookies);
        }
    }
    // One cookie whose value alone passes the text's bound: damaged, however few cookies.
    CookieGuardado enorme = cookie_de_dominio();
    // The value fills the bound by itself, so the name and the JSON around it push the text past
    // it. The error text is checked to show that size was the reason.
    enorme.valor = std::string(kLimiteTextoSessao, 'v');
    const auto texto = escrever_texto_sessao({enorme});
    ASSERT_TRUE(texto);
    const auto lido = ler_texto_sessao(*texto);
    ASSERT_FALSE(lido);
    EXPECT_NE(lido.error().find("longer than"), std::string::npos) << lido.error();
    // Right at the bound the size alone does not refuse (white space is allowed anywhere).
    std::string justo = "[]";
    // Pads [] with spaces to exactly the bound, which is accepted; one more space is refused, so
    // the bound is inclusive.
    justo.resize(kLimiteTextoSessao, ' ');
    EXPECT_TRUE(ler_texto_sessao(justo));
    justo.push_back(' ');
    EXPECT_FALSE(ler_texto_sessao(justo));
}

// The -1 case guards the rounding: dividing seconds by 86400 must round down to day -1, second
// 86399. Rounding toward zero would land on 1 January 1970.
TEST(DatasSessao, Formas) {
    struct Caso {
        std::int64_t segundos;
        const char* iso;
        const char* http;
    };
    const Caso casos[] = {
        {0, "1970-01-01T00:00:00Z", "Thu, 01 Jan 1970 00:00:00 GMT"},
        {k2027_03_05_140709, "2027-03-05T14:07:09Z", "Fri, 05 Mar 2027 14:07:09 GMT"},
        {1'709'251'199, "2024-02-29T23:59:59Z", "Thu, 29 Feb 2024 23:59:59 GMT"},
        {-1, "1969-12-31T23:59:59Z", "Wed, 31 Dec 1969 23:59:59 GMT"},
        // Outside years 1 to 9999: the nearest end, so the year keeps four digits.
        {INT64_MAX, "9999-12-31T23:59:59Z", "Fri, 31 Dec 9999 23:59:59 GMT"},
        {INT64_MIN, "0001-01-01T00:00:00Z", "Mon, 01 Jan 0001 00:00:00 GMT"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(data_utc_iso(c.segundos), c.iso);
        EXPECT_EQ(data_utc_http(c.segundos), c.http);
        // The extreme inputs were moved to the nearest end of the year range, so reading their
        // text back cannot give the original number.
        if (c.segundos != INT64_MAX && c.segundos != INT64_MIN) {
            EXPECT_EQ(ler_data_utc_iso(c.iso), c.segundos) << c.iso;
        }
    }
}

// The form is fixed at twenty characters with capital T and Z. Right-looking digits are not
// enough: +027 has four characters but is no year, 2027 has no 29 February, and hour 24, second 60
// and year 0000 are out of range.
TEST(DatasSessao, LeituraRecusaOutrasFormas) {
    for (const char* t :
         {"2027-03-05T14:07:09", "2027-03-05T14:07:09z", "2027-03-05t14:07:09Z",
          "2027-03-05 14:07:09Z", "2027-03-05T14:07:09.5Z", "2027-03-05T14:07:09+00:00",
          "27-03-05T14:07:09Z", "+027-03-05T14:07:09Z", "2027-3-05T14:07:09Z",
          "2027-02-29T00:00:00Z", "2027-13-01T00:00:00Z", "2027-00-01T00:00:00Z",
          "2027-03-00T00:00:00Z", "2027-03-05T24:00:00Z", "2027-03-05T14:60:00Z",
          "2027-03-05T14:07:60Z", "0000-01-01T00:00:00Z", " 2027-03-05T14:07:09Z", ""}) {
        EXPECT_FALSE(ler_data_utc_iso(t)) << t;
    }
}

} // namespace
} // namespace vantorell
