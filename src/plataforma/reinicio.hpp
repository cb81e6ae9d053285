#pragma once
// What a process must do before it replaces itself by a new program (execve): the new
// program inherits its process id, its children and every descriptor not marked
// close-on-exec. The Linux implementation lives in plataforma/linux.

#include <chrono>

namespace vantorell {

// Ends every child process of this one (the web engine's among them) and reaps it, so that
// none outlives the old program as a zombie of the new one: each gets SIGTERM, and SIGKILL
// once `carencia` has passed.
void encerrar_processos_filhos(std::chrono::milliseconds carencia);

// Marks every descriptor above the standard three close-on-exec, those the libraries opened
// included; the process keeps them until the exec succeeds.
void fechar_descritores_ao_executar();

} // namespace vantorell
