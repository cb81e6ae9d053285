#pragma once
// Result codes of the privileged helper modes, their texts for the user, and how one code of
// the install mode names the group that failed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vantorell {

// Signed 32 bits: the launcher may also hand back a prompt's own error number.
using CodigoAjudante = std::int32_t;

inline constexpr CodigoAjudante codigo_ok = 0;
// Wrong number of arguments, or an argument of the wrong form.
inline constexpr CodigoAjudante codigo_pedido_invalido = 10;
// The package's SHA-256 differs from the one given.
inline constexpr CodigoAjudante codigo_pacote_mudou = 11;
// The package cannot be read, breaks the effect package rules, or an entry cannot be extracted.
inline constexpr CodigoAjudante codigo_pacote_recusado = 12;
// Any other file-system failure.
inline constexpr CodigoAjudante codigo_falha_de_arquivo = 13;
// A folder or bundle the helper works in is a symbolic link.
inline constexpr CodigoAjudante codigo_caminho_link = 14;
// A file-system step failed with error number 32 or 33 (a file in use).
inline constexpr CodigoAjudante codigo_em_uso = 15;
// The withdraw's guard is no folder of the administrator's alone: nothing was moved.
inline constexpr CodigoAjudante codigo_guarda_nao_serve = 16;

// The code of a failed file-system step from its error number: 15 for 32 or 33, else 13.
[[nodiscard]] CodigoAjudante codigo_do_erro_io(int numero_do_erro);

// A failure of the install mode in group `grupo` (from 0): 100 x (grupo + 1) + codigo.
[[nodiscard]] CodigoAjudante codigo_do_grupo(std::size_t grupo, CodigoAjudante codigo);

// The user's text for a code, in the current language ("ok" for 0).
[[nodiscard]] std::string mensagem_do_codigo(CodigoAjudante codigo);

// The first effect of a launch that did not install, and its text.
struct FalhaDoLote {
    std::size_t posicao = 0;
    std::string texto;
};

// How the install mode's code reads for `preparados` effects: none when every one installed.
// A code of 100 or more names its group; one whose group lies beyond the prepared effects, or
// whose remainder is 0, cannot be read and is reported on the first effect as an unknown outcome.
[[nodiscard]] std::optional<FalhaDoLote> falha_do_lote(CodigoAjudante codigo,
                                                       std::size_t preparados);

} // namespace vantorell
