#pragma once
// The macOS form of the elevated run: osascript with a run handler of our own that quotes
// every argument for the shell, runs the command with administrator privileges and answers
// the command's last output line (or the error number, -128 when the password is refused).
// The arguments never enter the script's text: they reach the handler as its argv.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

inline constexpr std::string_view programa_osascript = "/usr/bin/osascript";

// The twelve lines of the handler, in order.
[[nodiscard]] std::span<const std::string_view, 12> linhas_do_script_de_elevacao();

// osascript's arguments: "-e" and each line in turn, then the executable's path, then every
// helper argument unchanged.
[[nodiscard]] std::vector<std::string>
argumentos_do_osascript(std::string_view executavel, std::span<const std::string> argumentos);

} // namespace vantorell
