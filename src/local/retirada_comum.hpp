#pragma once
// The migration's withdraw of an all-users copy: the helper mode "--extensao-retirar-comum"
// run with administrator rights. That mode prints nothing; its exit status is the outcome.
// The Mac's form (one osascript line whose error output ends in the code) stays here as pure
// functions beside the launcher's form used on this platform.

#include "efeitos/codigo_ajudante.hpp"
#include "local/guarda.hpp"
#include "plataforma/elevacao.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace vantorell {

// The in-use text, or "Não deu para tirar a cópia antiga ({e})." with the failure's text.
[[nodiscard]] std::string mensagem_de_retirada(const FalhaDaGuarda& falha);

// The text of a withdraw that ended with this code; none for 0.
[[nodiscard]] std::optional<std::string> texto_do_codigo_de_retirada(CodigoAjudante codigo);

// Runs the withdraw of `bundle` through the launcher: nothing, or the failure text in the
// user's language. Blocks while the prompt is open.
[[nodiscard]] std::expected<void, std::string> retirar_copia_comum(Elevador& elevador,
                                                                   std::string_view bundle);

// The Mac's script: "do shell script" with the three values as quoted AppleScript strings
// joined by a blank, "with administrator privileges".
[[nodiscard]] std::string script_de_retirada(std::string_view executavel, std::string_view bundle);

// The Mac's reading of osascript's error output: the refusal text when it holds "-128", else
// the code after the last "(" (trailing ")" removed), 13 when that is no code.
[[nodiscard]] std::expected<CodigoAjudante, std::string>
codigo_da_saida_de_erro(std::string_view erros);

} // namespace vantorell
