/*
 * Builds the pkexec elevator on the running system, with the system's programs and a check of
 * whether the process is already root.
 */
#include "plataforma/elevador_pkexec.hpp"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace vantorell {

std::unique_ptr<Elevador> criar_elevador_do_sistema() {
    AmbienteElevador ambiente;
    ambiente.programas = criar_programas_do_sistema();
    // Read when called, so a failure reaches that caller as text.
    ambiente.executavel = []() -> std::expected<std::filesystem::path, std::string> {
        std::error_code erro;
        auto caminho = std::filesystem::read_symlink("/proc/self/exe", erro);
        if (erro) {
            return std::unexpected(erro.message());
        }
        return caminho;
    };
    ambiente.ja_e_root = ::geteuid() == 0;
    return std::make_unique<ElevadorPkexec>(std::move(ambiente));
}

} // namespace vantorell
