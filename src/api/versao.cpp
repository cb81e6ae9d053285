/*
 * Checks version texts and orders them by number. `versao_valida` is the strict test; the
 * comparison does not call it and gives every text a place, by reading malformed parts as 0. A
 * caller that needs well-formed input must therefore run the test itself.
 */
#include "api/versao.hpp"

#include <algorithm>
#include <limits>

namespace vantorell {
namespace {

bool digito(char c) {
    return c >= '0' && c <= '9';
}

std::uint64_t numero_da_parte(std::string_view parte) {
    if (!parte.empty() && parte.front() == '+') {
        parte.remove_prefix(1);
    }
    if (parte.empty()) {
        return 0;
    }
    std::uint64_t valor = 0;
    constexpr std::uint64_t kMaximo = std::numeric_limits<std::uint64_t>::max();
    for (const char c : parte) {
        if (!digito(c)) {
            return 0;
        }
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a final 5 still fits in 64 bits; a 6 does not, and the part counts
        // as 0.
        if (valor > (kMaximo - d) / 10) {
            return 0;
        }
        valor = valor * 10 + d;
    }
    return valor;
}

} // namespace

bool versao_valida(std::string_view versao) {
    std::size_t partes = 0;
    while (true) {
        const auto ponto = versao.find('.');
        const std::string_view parte = versao.substr(0, ponto);
        // A trailing dot leaves an empty last part, so "1.2." is refused here.
        if (parte.empty() || parte.size() > 6 || !std::ranges::all_of(parte, digito)) {
            return false;
        }
        ++partes;
        if (ponto == std::string_view::npos) {
            break;
        }
        versao.remove_prefix(ponto + 1);
    }
    return partes >= 2 && partes <= 4;
}

std::vector<std::uint64_t> numeros_da_versao(std::string_view versao) {
    std::vector<std::uint64_t> numeros;
    while (true) {
        const auto ponto = versao.find('.');
        // "1..3" gives 1, 0, 3, and an empty text gives a single 0.
        numeros.push_back(numero_da_parte(versao.substr(0, ponto)));
        if (ponto == std::string_view::npos) {
            return numeros;
        }
        versao.remove_prefix(ponto + 1);
    }
}

std::strong_ordering comparar_versoes(std::string_view a, std::string_view b) {
    std::vector<std::uint64_t> na = numeros_da_versao(a);
    std::vector<std::uint64_t> nb = numeros_da_versao(b);
    const std::size_t tamanho = std::max(na.size(), nb.size());
    // Padding makes "1.2" equal to "1.2.0"; comparing numbers puts "1.10" after "1.9".
    na.resize(tamanho, 0);
    nb.resize(tamanho, 0);
    for (std::size_t i = 0; i < tamanho; ++i) {
        if (na[i] != nb[i]) {
            return na[i] <=> nb[i];
        }
    }
    return std::strong_ordering::equal;
}

} // namespace vantorell
