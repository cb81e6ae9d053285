#pragma once
// The hosts guard: which of Adobe's host applications run, and the refusal to touch an
// extension or an effect while one does.

#include "lib/erro_comando.hpp"
#include "plataforma/processos.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vantorell {

// The names of the host applications that run; never fails (any failure: an empty list).
using ListarHostsAbertos = std::function<std::vector<std::string>()>;

// From process lines (full executable paths, or short names): the text after the last "/",
// trimmed, that begins with "Adobe Premiere Pro" or "After Effects" (bytes, this case), each
// name once, in order of first appearance. Lines are read as UTF-8, invalid bytes replaced.
[[nodiscard]] std::vector<std::string> hosts_nas_linhas(std::span<const std::string> linhas);

// `listar_hosts_abertos` over a process list: a listing that fails or takes longer than
// `limite` names no host.
[[nodiscard]] std::vector<std::string> listar_hosts_abertos(Processos& processos,
                                                            std::chrono::milliseconds limite);

// The listing of this system's processes, shared by every caller that is handed it.
[[nodiscard]] ListarHostsAbertos hosts_do_sistema(std::chrono::milliseconds limite);

// Passes when no host runs; otherwise the translated refusal naming them, with the code
// "host_aberto". An empty `listar` lists nothing.
[[nodiscard]] std::expected<void, ErroComando>
exigir_hosts_fechados(const ListarHostsAbertos& listar);

} // namespace vantorell
