#include "plataforma/idiomas_preferidos.hpp"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vantorell {
namespace {

constexpr std::array<const char*, 4> kVariaveis = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets the locale variables for one case and puts the earlier values back afterwards.
class AmbienteDeIdioma {
public:
    AmbienteDeIdioma() {
        for (std::size_t i = 0; i < kVariaveis.size(); ++i) {
            if (const char* v = std::getenv(kVariaveis[i]); v != nullptr) {
                anteriores_[i] = v;
            }
        }
    }
    ~AmbienteDeIdioma() {
        for (std::size_t i = 0; i < kVariaveis.size(); ++i) {
            definir(kVariaveis[i], anteriores_[i]);
        }
    }
    AmbienteDeIdioma(const AmbienteDeIdioma&) = delete;
    AmbienteDeIdioma& operator=(const AmbienteDeIdioma&) = delete;

    static void definir(const char* nome, const std::optional<std::string>& valor) {
        if (valor) {
            ::setenv(nome, valor->c_str(), 1);
        } else {
            ::unsetenv(nome);
        }
    }

private:
    std::array<std::optional<std::string>, 4> anteriores_;
};

TEST(IdiomasPreferidos, LidosDasVariaveisDeAmbiente) {
    struct Caso {
        std::optional<std::string> language, lc_all, lc_messages, lang;
        std::vector<std::string> esperado;
    };
    const auto nada = std::nullopt;
    const std::vector<Caso> casos = {
        {"pt_BR:en", nada, nada, "ja_JP.UTF-8", {"pt-BR", "en"}},
        {nada, nada, nada, "ja_JP.UTF-8", {"ja-JP"}},
        {nada, nada, nada, nada, {}},
        // Codeset and modifier go; empty, C and POSIX entries of LANGUAGE are skipped.
        {"::C:ja_JP.UTF-8@kana:POSIX:es:", nada, nada, nada, {"ja-JP", "es"}},
        // A LANGUAGE with nothing usable falls through to the locale variables.
        {"", nada, nada, "pt_PT.UTF-8", {"pt-PT"}},
        {"C:POSIX", nada, nada, "pt_PT.UTF-8", {"pt-PT"}},
        // Only the first locale variable that is set and not empty counts.
        {nada, "en_US.UTF-8", "ja_JP", "pt_BR", {"en-US"}},
        {nada, "", "pt_PT@euro", "ja_JP", {"pt-PT"}},
        {nada, nada, "", "ja_JP.eucJP", {"ja-JP"}},
        // C or POSIX there means untranslated: no language, not the next variable.
        {nada, "C", nada, "pt_BR.UTF-8", {}},
        {nada, nada, "C.UTF-8", "pt_BR.UTF-8", {}},
        {nada, nada, nada, "POSIX", {}},
        // LANGUAGE is read before the locale variables, even when those say C.
        {"pt_BR", "C", nada, nada, {"pt-BR"}},
    };
    for (const Caso& caso : casos) {
        AmbienteDeIdioma ambiente;
        AmbienteDeIdioma::definir("LANGUAGE", caso.language);
        AmbienteDeIdioma::definir("LC_ALL", caso.lc_all);
        AmbienteDeIdioma::definir("LC_MESSAGES", caso.lc_messages);
        AmbienteDeIdioma::definir("LANG", caso.lang);
        EXPECT_EQ(idiomas_preferidos(), caso.esperado)
            << "LANGUAGE=" << caso.language.value_or("(unset)")
            << " LC_ALL=" << caso.lc_all.value_or("(unset)")
            << " LC_MESSAGES=" << caso.lc_messages.value_or("(unset)")
            << " LANG=" << caso.lang.value_or("(unset)");
    }
}

} // namespace
} // namespace vantorell
