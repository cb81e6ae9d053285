#pragma once
// The executable's entry routine: a helper mode chosen by argument 1, or the desktop
// application after the scan for an update link.

#include "efeitos/codigo_ajudante.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

inline constexpr std::string_view opcao_instalar_efeitos = "--efeito-instalar";
inline constexpr std::string_view opcao_remover_efeito = "--efeito-remover";
inline constexpr std::string_view opcao_retirar_comum = "--extensao-retirar-comum";

// What the entry routine hands the process to. Each helper mode gets the whole argument
// list and gives the process's exit status. `executar_app` normally ends the process
// itself; should it come back, the process ends with status 0.
struct ModosDeEntrada {
    std::function<int(const std::vector<std::string>&)> instalar_efeitos;
    std::function<int(const std::vector<std::string>&)> remover_efeito;
    std::function<int(const std::vector<std::string>&)> retirar_comum;
    std::function<void()> executar_app;
};

// Stand-in for a helper mode not built into this program: refuses as a bad request.
[[nodiscard]] int modo_indisponivel(const std::vector<std::string>& argumentos);

// The process's exit status. Argument 0 is the executable's path; only argument 1 is
// compared with the options, byte for byte. A helper mode never touches the queue.
[[nodiscard]] int despachar_modo(const std::vector<std::string>& argumentos,
                                 const ModosDeEntrada& modos);

// The slug named by an update link ("vantorell://atualizar/{slug}" with optional trailing
// "/", trimmed, prefix in any ASCII case); none when the argument is no such link.
[[nodiscard]] std::optional<std::string> slug_do_link(std::string_view argumento);

// Queues the slug of the first update link among arguments 1 and later (appended when
// absent; the list is written back in any case); failures are ignored.
void ler_link_de_atualizacao(const std::vector<std::string>& argumentos);

} // namespace vantorell
