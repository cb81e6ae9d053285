/*
 * Builds the argument list that makes osascript run a command with administrator privileges: the
 * handler's lines go in as "-e" pairs, and the command follows as the handler's argv.
 */
#include "plataforma/script_de_elevacao.hpp"

namespace vantorell {
namespace {

// " ; true" keeps the shell's status at 0, so the command's output always comes back.
constexpr std::array<std::string_view, 12> linhas = {
    "on run argv",
    "set linha to \"\"",
    "repeat with a in argv",
    "set linha to linha & \" \" & quoted form of (a as text)",
    "end repeat",
    "try",
    "set saida to do shell script (linha & \" ; true\") with administrator privileges",
    "return last paragraph of saida",
    "on error mensagem number numero",
    "return numero as text",
    "end try",
    "end run",
};

} // namespace

std::span<const std::string_view, 12> linhas_do_script_de_elevacao() {
    return linhas;
}

std::vector<std::string> argumentos_do_osascript(std::string_view executavel,
                                                 std::span<const std::string> argumentos) {
    std::vector<std::string> resultado;
    // Each script line takes two entries and the executable one: with 3 arguments, 2 * 12 + 1 + 3
    // = 28.
    resultado.reserve(2 * linhas.size() + 1 + argumentos.size());
    for (const std::string_view linha : linhas) {
        resultado.emplace_back("-e");
        resultado.emplace_back(linha);
    }
    // Comes first after the "-e" pairs, so it is the first word of the shell line.
    resultado.emplace_back(executavel);
    resultado.insert(resultado.end(), argumentos.begin(), argumentos.end());
    return resultado;
}

} // namespace vantorell
