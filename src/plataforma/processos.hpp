#pragma once
// The list of running processes, one line each, as the Mac's `ps -axo comm=` prints it: the
// full path of each process's executable (as it was started), else its short name. Which
// lines name a host application is decided above this layer. Tests use ProcessosFixos.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vantorell {

class Processos {
public:
    virtual ~Processos() = default;
    // Never fails: a listing that cannot be made, or that takes longer than limite, is the
    // empty list.
    [[nodiscard]] virtual std::vector<std::string> listar(std::chrono::milliseconds limite) = 0;
};

[[nodiscard]] std::unique_ptr<Processos> criar_processos_do_sistema();

} // namespace vantorell
