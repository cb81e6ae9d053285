/*
 * Parses semantic versions and orders them. ler_versao_semantica peels the text from the right,
 * first the build part, then the pre-release, and needs exactly three dotted numbers in what is
 * left. comparar_versoes_semanticas splits the pre-release again and relies on the parser having
 * refused empty identifiers and leading zeros.
 */
#include "comum/versao_semantica.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vantorell {
namespace {

// Takes the whole text as a number or gives none: "0" passes; "", "01" and "1x" do not, nor does a
// value above 64 bits.
std::optional<std::uint64_t> ler_numero(std::string_view texto) {
    if (texto.empty() || (texto.size() > 1 && texto.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    if (erro != std::errc{} || fim != texto.data() + texto.size()) {
        return std::nullopt;
    }
    return valor;
}

bool identificadores_validos(std::string_view texto) {
    if (texto.empty()) {
        return false;
    }
    std::size_t inicio = 0;
    while (true) {
        const std::size_t ponto = texto.find('.', inicio);
        // At the last part `ponto` is npos; the count is then still large enough for substr to
        // clip it to the end of the text.
        const std::string_view parte = texto.substr(inicio, ponto - inicio);
        if (parte.empty() || !std::all_of(parte.begin(), parte.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-';
            })) {
            return false;
        }
        if (ponto == std::string_view::npos) {
            return true;
        }
        inicio = ponto + 1;
    }
}

// The views point into `texto`, whose characters must outlive the result.
std::vector<std::string_view> identificadores(std::string_view texto) {
    std::vector<std::string_view> partes;
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t ponto = texto.find('.', inicio);
        partes.push_back(texto.substr(inicio, ponto - inicio));
        if (ponto == std::string_view::npos) {
            return partes;
        }
        inicio = ponto + 1;
    }
}

bool numerico(std::string_view id) {
    return !id.empty() &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numeric identifiers are compared as text, so their length cannot overflow: "9" is below "10" by
// size, and equal sizes compare digit by digit.
std::strong_ordering comparar_identificadores(std::string_view a, std::string_view b) {
    const bool na = numerico(a);
    const bool nb = numerico(b);
    if (na && nb) {
        // Without leading zeros, the longer number is the larger one.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    if (na != nb) {
        return na ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<VersaoSemantica> ler_versao_semantica(std::string_view texto) {
    VersaoSemantica v;
    // The '+' is cut off first because a build part may hold hyphens: "1.0.0+a-b" has no
    // pre-release.
    const std::size_t mais = texto.find('+');
    if (mais != std::string_view::npos) {
        v.compilacao = std::string(texto.substr(mais + 1));
        if (!identificadores_validos(v.compilacao)) {
            return std::nullopt;
        }
        texto = texto.substr(0, mais);
    }
    // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-x-y" gives
    // "x-y".
    const std::size_t hifen = texto.find('-');
    if (hifen != std::string_view::npos) {
        v.pre_lancamento = std::string(texto.substr(hifen + 1));
        if (!identificadores_validos(v.pre_lancamento)) {
            return std::nullopt;
        }
        // Only the pre-release has this rule: "1.0.0-01" is refused, "1.0.0+01" is accepted.
        for (const std::string_view id : identificadores(v.pre_lancamento)) {
            if (numerico(id) && id.size() > 1 && id.front() == '0') {
                return std::nullopt;
            }
        }
        texto = texto.substr(0, hifen);
    }
    const std::size_t p1 = texto.find('.');
    // Without a first dot there is no second search, since npos + 1 would wrap to 0.
    const std::size_t p2 = p1 == std::string_view::npos ? p1 : texto.find('.', p1 + 1);
    if (p2 == std::string_view::npos) {
        return std::nullopt;
    }
    const auto maior = ler_numero(texto.substr(0, p1));
    const auto menor = ler_numero(texto.substr(p1 + 1, p2 - p1 - 1));
    const auto correcao = ler_numero(texto.substr(p2 + 1));
    if (!maior || !menor || !correcao) {
        return std::nullopt;
    }
    v.maior = *maior;
    v.menor = *menor;
    v.correcao = *correcao;
    return v;
}

std::strong_ordering comparar_versoes_semanticas(const VersaoSemantica& a,
                                                 const VersaoSemantica& b) {
    if (const auto c = a.maior <=> b.maior; std::is_neq(c)) {
        return c;
    }
    if (const auto c = a.menor <=> b.menor; std::is_neq(c)) {
        return c;
    }
    if (const auto c = a.correcao <=> b.correcao; std::is_neq(c)) {
        return c;
    }
    // A release is above any of its pre-releases.
    if (a.pre_lancamento.empty() || b.pre_lancamento.empty()) {
        // An empty pre-release counts as 1 and a present one as 0, so the release is greater; two
        // releases give 1 against 1, equal.
        return static_cast<int>(a.pre_lancamento.empty()) <=>
               static_cast<int>(b.pre_lancamento.empty());
    }
    const auto ia = identificadores(a.pre_lancamento);
    const auto ib = identificadores(b.pre_lancamento);
    const std::size_t n = std::min(ia.size(), ib.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto c = comparar_identificadores(ia[i], ib[i]); std::is_neq(c)) {
            return c;
        }
    }
    // All shared identifiers are equal here, so "alpha" comes before "alpha.1".
    return ia.size() <=> ib.size();
}

} // namespace vantorell
