/*
 * Turns the jar's cookies into the session's JSON text and back. Writing builds one object per
 * cookie, with the Set-Cookie text inside it, and dumps the array. Reading checks the size,
 * parses, checks the count, then rebuilds cookie by cookie and stops at the first bad one, so a
 * caller gets the whole list or an error. Path, domain and expiry appear both in the Set-Cookie
 * text and as members; only the members are read back, so a change to either form must keep them
 * in step.
 */
#include "api/texto_sessao.hpp"

#include "api/sessao_datas.hpp"
#include "comum/caixa_ascii.hpp"
#include "comum/json_estrito.hpp"

#include <nlohmann/json.hpp>

namespace vantorell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Removes a single dot: ".example.com" gives "example.com". The result is a view into the
// argument, which must outlive it.
std::string_view sem_ponto_inicial(std::string_view dominio) {
    if (dominio.starts_with('.')) {
        dominio.remove_prefix(1);
    }
    return dominio;
}

// ordered_json keeps the members in the order they are added here; plain json would sort them by
// name.
ordered_json objeto_do_cookie(const CookieGuardado& c) {
    ordered_json o = ordered_json::object();
    o["raw_cookie"] = texto_set_cookie(c);
    o["path"] = ordered_json::array({c.caminho, c.caminho_do_atributo});
    const std::string_view dominio = sem_ponto_inicial(c.dominio);
    if (dominio.empty()) {
        o["domain"] = "Empty";
    } else {
        // The outer braces hold one [text, value] pair, which nlohmann turns into an object with
        // one member rather than an array.
        o["domain"] = ordered_json{{c.so_o_host ? "HostOnly" : "Suffix", dominio}};
    }
    if (c.expira_em) {
        o["expires"] = ordered_json{{"AtUtc", data_utc_iso(*c.expira_em)}};
    } else {
        o["expires"] = "SessionEnd";
    }
    return o;
}

using Falha = std::unexpected<std::string>;

// {"Tag": text} with exactly that one member.
std::expected<std::pair<std::string, std::string>, std::string>
variante_com_texto(const json& v, std::string_view membro) {
    // The size check comes before begin() is read, since an empty object has no first member to
    // look at.
    if (!v.is_object() || v.size() != 1 || !v.begin().value().is_string()) {
        return Falha("`" + std::string(membro) + "` has an unknown form");
    }
    return std::pair{v.begin().key(), v.begin().value().get<std::string>()};
}

std::string_view aparar(std::string_view s) {
    const auto inicio = s.find_first_not_of(" \t");
    if (inicio == std::string_view::npos) {
        return {};
    }
    const auto fim = s.find_last_not_of(" \t");
    return s.substr(inicio, fim - inicio + 1);
}

// Name, value and the two flags of a Set-Cookie text; the other attributes are ignored
// because the members carry path, domain and expiry.
std::expected<void, std::string> ler_set_cookie(std::string_view texto, CookieGuardado& c) {
    // Without a ';' the position is npos, and substr then takes the whole text as the name=value
    // pair.
    const auto fim_par = texto.find(';');
    const std::string_view par = texto.substr(0, fim_par);
    // Splits at the first '=', so a value may hold more of them: "sid=a=b; Secure" gives the name
    // "sid" and the value "a=b". An empty value is accepted, an empty name is not.
    const auto igual = par.find('=');
    if (igual == std::string_view::npos || aparar(par.substr(0, igual)).empty()) {
        return Falha("`raw_cookie` has no name=value");
    }
    c.nome = aparar(par.substr(0, igual));
    c.valor = aparar(par.substr(igual + 1));
    c.seguro = false;
    c.http_only = false;
    std::string_view resto =
        fim_par == std::string_view::npos ? std::string_view{} : texto.substr(fim_par + 1);
    while (!resto.empty()) {
        const auto fim = resto.find(';');
        const std::string_view atributo = aparar(resto.substr(0, fim));
        // Only the part before '=' is compared, so "Secure=1" sets the flag just as "Secure" does.
        const std::string_view nome = aparar(atributo.substr(0, atributo.find('=')));
        if (igual_sem_caixa_ascii(nome, "Secure")) {
            c.seguro = true;
        } else if (igual_sem_caixa_ascii(nome, "HttpOnly")) {
            c.http_only = true;
        }
        // Moves past the ';' just handled; without one the rest becomes empty, which ends the
        // loop.
        resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
    }
    return {};
}

std::expected<CookieGuardado, std::string> cookie_do_objeto(const json& o) {
    if (!o.is_object()) {
        return Falha("a cookie is not an object");
    }
    const auto raw = o.find("raw_cookie");
    const auto caminho = o.find("path");
    const auto dominio = o.find("domain");
    const auto expira = o.find("expires");
    // All four are checked together here, so the iterators can be dereferenced below without
    // further tests.
    if (raw == o.end() || caminho == o.end() || dominio == o.end() || expira == o.end()) {
        return Falha("a cookie member is missing");
    }
    CookieGuardado c;
    if (!raw->is_string()) {
        return Falha("`raw_cookie` is not a text");
    }
    if (auto r = ler_set_cookie(raw->get_ref<const std::string&>(), c); !r) {
        return Falha(r.error());
    }

    // The size is tested before the elements because indexing a const array past its end is
    // undefined in nlohmann.
    if (!caminho->is_array() || caminho->size() != 2 || !(*caminho)[0].is_string() ||
        !(*caminho)[1].is_boolean()) {
        return Falha("`path` is not [text, boolean]");
    }
    c.caminho = (*caminho)[0].get<std::string>();
    c.caminho_do_atributo = (*caminho)[1].get<bool>();

    if (dominio->is_string()) {
        const auto& nome = dominio->get_ref<const std::string&>();
        if (nome != "NotPresent" && nome != "Empty") {
            return Falha("`domain` has an unknown form");
        }
        // Both tags carry no domain text, so there is no suffix to match and the cookie is marked
        // host-only.
        c.dominio.clear();
        c.so_o_host = true;
    } else {
        auto v = variante_com_texto(*dominio, "domain");
        if (!v) {
            return Falha(v.error());
        }
        if (v->first == "HostOnly") {
            c.so_o_host = true;
        } else if (v->first == "Suffix") {
            c.so_o_host = false;
        } else {
            return Falha("`domain` has an unknown form");
        }
        c.dominio = std::move(v->second);
    }

    if (expira->is_string()) {
        if (expira->get_ref<const std::string&>() != "SessionEnd") {
            return Falha("`expires` has an unknown form");
        }
        c.expira_em.reset();
    } else {
        auto v = variante_com_texto(*expira, "expires");
        // The tag is looked at only when `v` holds a value; a wrong shape and a wrong tag give the
        // same error.
        if (!v || v->first != "AtUtc") {
            return Falha("`expires` has an unknown form");
        }
        const auto momento = ler_data_utc_iso(v->second);
        if (!momento) {
            return Falha("`expires` is not a UTC date-time");
        }
        c.expira_em = *momento;
    }
    return c;
}

} // namespace

std::string texto_set_cookie(const CookieGuardado& c) {
    std::string t = c.nome + "=" + c.valor;
    if (c.http_only) {
        t += "; HttpOnly";
    }
    if (c.seguro) {
        t += "; Secure";
    }
    if (c.caminho_do_atributo) {
        t += "; Path=" + c.caminho;
    }
    // A host-only cookie gets no Domain attribute, because in a Set-Cookie text that attribute
    // would widen it to the subdomains. The path above follows the same idea: it is written only
    // when it came from an attribute. A cookie sid=abc with both flags, path "/" from its
    // attribute, host-only and without expiry gives "sid=abc; HttpOnly; Secure; Path=/".
    if (const std::string_view dominio = sem_ponto_inicial(c.dominio);
        !c.so_o_host && !dominio.empty()) {
        t += "; Domain=";
        t += dominio;
    }
    if (c.expira_em) {
        t += "; Expires=" + data_utc_http(*c.expira_em);
    }
    return t;
}

std::expected<std::string, std::string>
escrever_texto_sessao(const std::vector<CookieGuardado>& cookies) {
    ordered_json lista = ordered_json::array();
    for (const auto& c : cookies) {
        lista.push_back(objeto_do_cookie(c));
    }
    try {
        // The strict handler makes dump throw on bytes that are not UTF-8 instead of replacing or
        // dropping them, which would silently change a cookie; the catch turns the throw into the
        // error result.
        return lista.dump(2, ' ', false, ordered_json::error_handler_t::strict) + "\n";
    } catch (const std::exception& ex) {
        return Falha(ex.what());
    }
}

std::expected<std::vector<CookieGuardado>, std::string> ler_texto_sessao(std::string_view texto) {
    // Checked before parsing, so an oversized text costs no parse. Exactly 1048576 bytes still
    // pass.
    if (texto.size() > kLimiteTextoSessao) {
        return Falha("the session text is longer than " + std::to_string(kLimiteTextoSessao) +
                     " bytes");
    }
    auto valor = ler_json_estrito(texto);
    if (!valor) {
        return Falha(valor.error().descricao);
    }
    if (!valor->is_array()) {
        return Falha("the session is not an array");
    }
    // Checked before any cookie is rebuilt: 200 pass, 201 do not.
    if (valor->size() > kMaximoCookiesNaSessao) {
        return Falha("the session holds more than " + std::to_string(kMaximoCookiesNaSessao) +
                     " cookies");
    }
    std::vector<CookieGuardado> cookies;
    cookies.reserve(valor->size());
    for (const auto& o : *valor) {
        auto c = cookie_do_objeto(o);
        if (!c) {
            return Falha(c.error());
        }
        cookies.push_back(std::move(*c));
    }
    return cookies;
}

} // namespace vantorell
