#pragma once
// Every text the native side hands to the page is written in Portuguese and translated
// where it is produced.

#include "lib/idioma.hpp"

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vantorell {

// The text form of a placeholder's value: a text, an integer in decimal, or an error's message.
// Values are inserted as they are, never translated.
class ValorMensagem {
public:
    ValorMensagem(std::string_view texto) : texto_(texto) {}
    ValorMensagem(std::string texto) : texto_(std::move(texto)) {}
    ValorMensagem(const char* texto) : texto_(texto != nullptr ? texto : "") {}
    ValorMensagem(const std::error_code& erro) : texto_(erro.message()) {}
    template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>) ValorMensagem(T n)
        : texto_(std::to_string(n)) {}
    [[nodiscard]] const std::string& texto() const { return texto_; }

private:
    std::string texto_;
};

using ParMensagem = std::pair<std::string_view, ValorMensagem>;

// The Portuguese text in the given language (unchanged when absent from the table or pt).
[[nodiscard]] std::string traduzir_em(Idioma idioma, std::string_view texto);
[[nodiscard]] std::string traduzir(std::string_view texto);

// Translates the template, then fills each "{name}" in one left-to-right pass, so a value
// that itself holds a placeholder is never filled again. Unknown placeholders stay as they are.
[[nodiscard]] std::string traduzir_preencher_em(Idioma idioma, std::string_view modelo,
                                                std::initializer_list<ParMensagem> pares);
[[nodiscard]] std::string traduzir_preencher(std::string_view modelo,
                                             std::initializer_list<ParMensagem> pares);

} // namespace vantorell
