#include "lib/abertura_de_endereco.hpp"

#include "comum/caixa_ascii.hpp"

#include <algorithm>
#include <curl/curl.h>
#include <memory>

namespace vantorell {
namespace {

struct LiberaUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, LiberaUrl>;

std::optional<std::string> parte(CURLU* url, CURLUPart qual, unsigned int opcoes = 0) {
    char* texto = nullptr;
    if (curl_url_get(url, qual, &texto, opcoes) != CURLUE_OK || texto == nullptr) {
        return std::nullopt;
    }
    std::string copia(texto);
    curl_free(texto);
    return copia;
}

// Printable ASCII only: no blanks or control characters that a browser would drop or
// read differently, and no backslash, which browsers take for "/" in http(s) addresses.
bool caracteres_aceitos(std::string_view texto) {
    return !texto.empty() && std::all_of(texto.begin(), texto.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b > 0x20 && b < 0x7F && c != '\\';
    });
}

// The authority as written, with "%" in it: browsers decode it into the host, so the text
// checked would not be the text that opens.
bool autoridade_com_escape(std::string_view texto) {
    const std::size_t inicio = texto.find("://");
    if (inicio == std::string_view::npos) {
        return false;
    }
    const std::string_view resto = texto.substr(inicio + 3);
    return resto.substr(0, resto.find_first_of("/?#")).find('%') != std::string_view::npos;
}

struct Lido {
    std::string esquema;
    std::string anfitriao;
    std::string porta;
    std::string caminho;
    bool tem_consulta = false;
    bool tem_fragmento = false;
    std::string normalizado;
};

std::optional<Lido> ler(std::string_view texto) {
    if (!caracteres_aceitos(texto) || autoridade_com_escape(texto)) {
        return std::nullopt;
    }
    const Url url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(texto).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    Lido lido;
    auto esquema = parte(url.get(), CURLUPART_SCHEME);
    auto anfitriao = parte(url.get(), CURLUPART_HOST);
    auto porta = parte(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto porta_explicita = parte(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    auto caminho = parte(url.get(), CURLUPART_PATH);
    if (!esquema || !anfitriao || !porta || !caminho) {
        return std::nullopt;
    }
    lido.esquema = minusculas_ascii(*esquema);
    if (lido.esquema != "https" && lido.esquema != "http") {
        return std::nullopt;
    }
    // An address carrying a user or password is refused outright: it is how look-alike
    // addresses ("https://site@evil") are made.
    if (parte(url.get(), CURLUPART_USER) || parte(url.get(), CURLUPART_PASSWORD) ||
        parte(url.get(), CURLUPART_OPTIONS) || parte(url.get(), CURLUPART_ZONEID)) {
        return std::nullopt;
    }
    lido.anfitriao = minusculas_ascii(*anfitriao);
    lido.porta = *porta;
    lido.caminho = *caminho;
    const auto consulta = parte(url.get(), CURLUPART_QUERY);
    lido.tem_consulta = consulta.has_value();
    lido.tem_fragmento = parte(url.get(), CURLUPART_FRAGMENT).has_value();
    // Rendered from the parts: lower-case scheme and host, no default port.
    lido.normalizado = lido.esquema + "://" + lido.anfitriao +
                       (porta_explicita ? ":" + *porta_explicita : "") + lido.caminho +
                       (consulta ? "?" + *consulta : "");
    return lido;
}

bool casa(const Lido& endereco, std::string_view padrao) {
    bool abaixo = false;
    if (padrao.ends_with("/*")) {
        abaixo = true;
        padrao.remove_suffix(2);
    }
    const auto base = ler(padrao);
    if (!base || base->caminho != "/" || base->tem_consulta || base->tem_fragmento) {
        return false;
    }
    if (endereco.esquema != base->esquema || endereco.anfitriao != base->anfitriao ||
        endereco.porta != base->porta || endereco.tem_fragmento) {
        return false;
    }
    if (abaixo) {
        return endereco.caminho.starts_with("/");
    }
    return endereco.caminho == "/" && !endereco.tem_consulta;
}

} // namespace

std::optional<std::string> endereco_no_escopo(std::string_view endereco,
                                              std::span<const std::string> padroes) {
    const auto lido = ler(endereco);
    if (!lido) {
        return std::nullopt;
    }
    for (const std::string& padrao : padroes) {
        if (casa(*lido, padrao)) {
            return lido->normalizado;
        }
    }
    return std::nullopt;
}

} // namespace vantorell
